/*
 * Covers small services that do not depend on one another: identifiers, strings, memory, files,
 * logging, assertions, tracing, profiling and the debug database. `LogOf` runs a callable and
 * returns what it logged, which lets the tests compare whole lines. Trace levels, the profiler and
 * the database outlive a single test, so the tests of the latter two measure changes against a
 * count taken at their start.
 */
#include "tests/Support.h"

#include <quvcore/allocator/RecycledMemory.h>
#include <quvcore/debug/Assert.h>
#include <quvcore/debug/CodeProfiler.h>
#include <quvcore/debug/DebugDatabase.h>
#include <quvcore/debug/Trace.h>
#include <quvcore/filesupport/Paths.h>
#include <quvcore/logging/Logging.h>
#include <quvcore/utility/FileUtils.h>
#include <quvcore/utility/Guid.h>
#include <quvcore/utility/ImmutableString.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace quvcore {
namespace {

using namespace literals;
using namespace support;
using testing::HasSubstr;
using utility::Guid;
using utility::ImmutableString;

TEST(GuidTest, ReadsTheStandardLayoutAndRefusesOtherText)
{
    const Guid guid("fc94c7da-0529-4C90-AD1D-3DEBA929FC70");
    EXPECT_EQ(guid, Guid(_GUID{0xFC94C7DA, 0x0529, 0x4C90, {0xAD, 0x1D, 0x3D, 0xEB, 0xA9, 0x29, 0xFC, 0x70}}));
    EXPECT_EQ(guid.ToString(), "FC94C7DA-0529-4C90-AD1D-3DEBA929FC70");
    EXPECT_NE(Guid::CreateUnique(), Guid::CreateUnique());

    // Each text breaks one rule: it is empty, a digit short, ends in a letter that is no hex
    // digit, or has a digit where the first hyphen belongs.
    for (const char* text : {"", "FC94C7DA-0529-4C90-AD1D-3DEBA929FC7", "FC94C7DA-0529-4C90-AD1D-3DEBA929FC7G",
                             "FC94C7DA00529-4C90-AD1D-3DEBA929FC70"}) {
        EXPECT_THAT([&] { return Guid(text); }, ThrowsResult(config::eInvalidArgument)) << text;
    }
}

TEST(StringTest, ImmutableStringsCompareByValueAndOutliveTheirSource)
{
    // The source string is a temporary that is gone after this statement, so the later comparison
    // holds only if the text was copied.
    ImmutableString name(std::string(100, 'x'));
    const ImmutableString moved = std::move(name);
    EXPECT_EQ(moved.GetText(), std::string(100, 'x'));
    EXPECT_EQ(name, ImmutableString::Create(nullptr)); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(ImmutableString("a"), "a"_ImmutableString);
    EXPECT_LT(ImmutableString("a"), "ab"_ImmutableString);
}

TEST(StringTest, ConversionsKeepEveryPlane)
{
    const UTF16String text = ImmutableString("ü😀").ToString();
    // The emoji lies beyond the 16-bit range: it takes two units in UTF-16 and four bytes in
    // UTF-8, so a conversion unit by unit would break it.
    EXPECT_EQ(text, u"ü😀");
    EXPECT_EQ(string::UTF16to8(string::WcharToUTF16(string::UTF16ToWstring(text))), ToUTF8String("ü😀"));
    // `@1` becomes `b` and `@0` becomes `a@1`, whose own `@1` is not replaced again. `@7` has no
    // argument and vanishes, while `@x@` is no placeholder and stays.
    EXPECT_EQ(string::ReplaceInString("@1_@0_@7@x@", {"a@1", "b"}), "b_a@1_@x@");
}

TEST(MemoryTest, BlocksAreAlignedAndViewsKeepTheirOwner)
{
    const auto memory = allocator::RecycledMemory::Create(3);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory->Buffer()) % alignof(std::max_align_t), 0U);
    // Any header or rounding added to this size would wrap around to a small number, so the
    // request has to fail before it yields a block that is too short.
    EXPECT_THROW(allocator::RecycledMemory::Create(SIZE_MAX), std::bad_alloc);

    auto owner = std::make_shared<int>();
    memory->AttachToExternalBuffer(owner, owner.get(), sizeof(int));
    EXPECT_EQ(static_cast<void*>(memory->Buffer()), owner.get());
    // One reference is the test's own, the other is held by the memory object.
    EXPECT_EQ(owner.use_count(), 2);
}

TEST(FileTest, ReadsWholeFilesAndNamesMissingOnes)
{
    const filesupport::File file(filesupport::commondirs::ResourcesDir(),
                                 ImmutableString(Guid::CreateUnique().ToString()).ToString());
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // it is read. On Windows, text mode would turn `\r\n` into `\n` and take `\x1A` for the end of
    // the file.
    std::ofstream(file.FullPath(), std::ios::binary) << "a\r\n\x1A";
    const auto memory = utility::FileUtils::SimpleReadFileIntoBuffer(file.FullPath());
    std::filesystem::remove(file.FullPath());
    EXPECT_EQ(std::string(memory->Buffer(), memory->Buffer() + memory->Size()), "a\r\n\x1A");
    EXPECT_THAT([&] { utility::FileUtils::SimpleReadFileIntoBuffer(file.FullPath()); },
                ThrowsResult(config::eFileUnreadable));
}

TEST(LoggingTest, EveryExceptionShowsContextMessageAndAFailureCode)
{
    // Codes print as 32-bit hex, so -2 shows as FFFFFFFE. An exception without a message shows the
    // bare code, with no parentheses. The text of `std::bad_alloc` differs between standard
    // libraries, so that row gives only the end of the line.
    const std::pair<std::exception_ptr, const char*> cases[] = {
        {std::make_exception_ptr(config::quv_exception("ours", -2)), "context: ours (0xFFFFFFFE)\n"},
        {std::make_exception_ptr(config::quv_exception(-2)), "context: 0xFFFFFFFE\n"},
        {std::make_exception_ptr(std::runtime_error("foreign")), "context: foreign (0xF865001E)\n"},
        {std::make_exception_ptr(std::bad_alloc()), " (0xF8650032)\n"},
        {std::make_exception_ptr(42), "context: Unknown exception (0xF865001E)\n"},
    };
    for (const auto& row : cases) {
        UTF8String line;
        const std::string log = LogOf([&] { logging::LogException(row.first, "context", &line); });
        EXPECT_THAT(log, testing::EndsWith(row.second));
        EXPECT_EQ(log, AsStringView(line));
    }
}

TEST(AssertTest, ReportsAndReturnsUnlessDisabled)
{
    // The condition is false, so each call fails the assertion; `LogOf` returns at all only
    // because a failed assertion does not end the process.
    const auto fail = [] { QUVCORE_ASSERT(1 > 2, "Function", "message"); };
    EXPECT_THAT(LogOf(fail), HasSubstr("Function: Assertion `1 > 2` failed: message"));
    const debug::ScDisableAsserts disabled;
    EXPECT_EQ(LogOf(fail), "");
}

TEST(TraceTest, ASiteFollowsTheLevelAndBuildsNoTextWhileItIsOff)
{
    int evaluations = 0;
    // The message itself increments the counter. The printed 1, after an earlier call with tracing
    // off, shows that the message is not evaluated while the site is off.
    const auto trace = [&] { QUVCORE_TRACE("test", 5, "count " << ++evaluations); };
    EXPECT_EQ(LogOf(trace), "");
    debug::SetTraceLevel("test", 5);
    EXPECT_EQ(LogOf(trace), "[test] count 1\r\n");
    debug::SetTraceLevel("test", 4);
    EXPECT_EQ(LogOf(trace), "");
    // No level was set for this category: level 0 passes and level 1 does not.
    EXPECT_TRUE(debug::TraceEnabled("other", 0, true));
    EXPECT_FALSE(debug::TraceEnabled("other", 1, true));
}

TEST(ProfilerTest, RecordsOnlyWhileOnAtTheDefaultVolumeOrHigher)
{
    using Manager = debug::CodeProfilerManager;
    const auto samplesAfterStep = [](bool isOn, int volume) {
        Manager::Get().SetConditionalProfiling(isOn, volume);
        {
            QUVCORE_PROFILE_SCOPE("step");
        }
        const auto logs = Manager::Get().GetProfileDataLogs();
        // The list may still be empty before the first recording, which counts as zero samples.
        return logs.empty() ? 0 : logs.back()->GetSampleCount();
    };
    // The other expectations are relative to this count. Only the call at the default volume with
    // profiling on adds a sample, so the last one still expects `before + 1`.
    const auto before = samplesAfterStep(false, Manager::kDefaultVolume);
    EXPECT_EQ(samplesAfterStep(true, Manager::kDefaultVolume - 1), before);
    EXPECT_EQ(samplesAfterStep(true, Manager::kDefaultVolume), before + 1);
    EXPECT_EQ(samplesAfterStep(false, Manager::kDefaultVolume), before + 1);
}

TEST(ProfilerTest, AScopeAddsItsLifetime)
{
    const debug::ProfileDataLogRef log(new debug::ProfileDataLog("step", 0));
    {
        const debug::CodeProfiler scope(log);
        threads::Gate closed;
        // Nobody opens the gate, so this waits out the 20 ms. The check below asks for only 10,
        // which leaves room for clocks that differ.
        closed.PassThroughUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
    }
    EXPECT_GE(log->GetTotalTime(), std::chrono::milliseconds(10));
}

TEST(DebugDatabaseTest, EveryChangeMovesTheCount)
{
    auto& database = debug::DebugDatabase::Instance();
    const auto before = database.GetChangeCount();
    database.SetEntry("key", "text");
    EXPECT_EQ(database.GetEntry("key", "fallback"), "text");
    database.RemoveEntry("key");
    EXPECT_FALSE(database.HasEntry("key"));
    EXPECT_EQ(database.GetEntry("key", "fallback"), "fallback");
    // Setting and removing count as one change each; the lookups, even of the missing key, add
    // nothing.
    EXPECT_EQ(database.GetChangeCount(), before + 2);
}

} // namespace
} // namespace quvcore
