// These cases have the library's objects linked in, so that they can replace its table of ONNX Runtime's functions.

#include "onnxruntime/ORTEnvironment.h"
#include "tests/windows/DirectMLProbe.h"
#include "tests/windows/LoadingTest.h"

#include <windows.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

thread_local bool gFailNextAllocation = false;

} // namespace

void* operator new(std::size_t size)
{
    void* const block = std::exchange(gFailNextAllocation, false) ? nullptr : std::malloc(size);
    return block != nullptr ? block : throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t /*size*/) noexcept
{
    std::free(block);
}

namespace quvml::tests {
namespace {

using testing::HasSubstr;
using testing::Not;

const OrtApi& GetRealApi()
{
    return *OrtGetApiBase()->GetApi(ort::kApiVersion);
}

/// Spoils the creation of the first session, which is the DirectML one. Skips where DirectML makes no device, since
/// only that creation is guarded.
class GuardedSessionCreation : public LoadingTest {
protected:
    using Fault = OrtStatus* (*)(const OrtEnv*, const OrtSessionOptions*);

    void SetUp() override
    {
        if (const HRESULT answer = AskDirectMLForADevice(); FAILED(answer)) {
            GTEST_SKIP() << "DirectML makes no device on this system (" << ResultText(answer)
                         << "), and only the creation of a session on it is guarded";
        }
        LoadingTest::SetUp();
    }

    ~GuardedSessionCreation() override { Ort::InitApi(&GetRealApi()); }

    void Inject(Fault fault)
    {
        sFault = fault;
        sCreationCount = 0;
        // The headers' table is longer than that of the runtime. This is the first entry that version 16 lacks.
        std::memcpy(&mApi, &GetRealApi(), offsetof(OrtApi, SetUserLoggingFunction));
        mApi.CreateSessionFromArray = CreateSessionFromArray;
        Ort::InitApi(&mApi);
    }

    static inline int sCreationCount = 0;

private:
    static OrtStatus* ORT_API_CALL CreateSessionFromArray(const OrtEnv* environment, const void* model,
                                                          std::size_t size, const OrtSessionOptions* options,
                                                          OrtSession** session) noexcept
    {
        if (++sCreationCount == 1) {
            return sFault(environment, options);
        }
        return GetRealApi().CreateSessionFromArray(environment, model, size, options, session);
    }

    static inline Fault sFault = nullptr;
    OrtApi mApi{};
};

TEST_F(GuardedSessionCreation, AnAccessViolationIsLoggedAndLeadsToTheCPU)
{
    // Inside ONNX Runtime, so that its frames have to be unwound as well as ours.
    Inject([](const OrtEnv* environment, const OrtSessionOptions* options) {
        constexpr std::size_t kSize = 4096;
        const void* const unreadable = VirtualAlloc(nullptr, kSize, MEM_RESERVE, PAGE_NOACCESS);
        OrtSession* session = nullptr;
        return GetRealApi().CreateSessionFromArray(environment, unreadable, kSize, options, &session);
    });
    Load();
    EXPECT_THAT(mLog, HasSubstr("quvml::OrtEvaluator::LoadModel: Machine exception 0xC0000005"));
    EXPECT_THAT(mLog, Not(HasSubstr(kFallback)));
    EXPECT_EQ(sCreationCount, 2);
    ExpectRightSums();
}

TEST_F(GuardedSessionCreation, AnOrtExceptionPassesThroughToTheFallback)
{
    Inject([](const OrtEnv*, const OrtSessionOptions*) { return GetRealApi().CreateStatus(ORT_FAIL, "Injected"); });
    Load();
    EXPECT_THAT(mLog, HasSubstr("quvml::OrtEvaluator::LoadModel: Injected"));
    EXPECT_THAT(mLog, HasSubstr(kFallback));
    EXPECT_EQ(sCreationCount, 2);
    ExpectRightSums();
}

TEST_F(GuardedSessionCreation, AnotherExceptionPassesThroughAndFailsTheStart)
{
    // No function of the table may throw, but the wrapper does when it has no memory for the status's message.
    Inject([](const OrtEnv*, const OrtSessionOptions*) {
        gFailNextAllocation = true;
        return GetRealApi().CreateStatus(ORT_FAIL, "A message that is too long to be kept inside a string object");
    });
    EXPECT_THAT([this] { Load(); }, testing::Throws<std::bad_alloc>());
    EXPECT_EQ(sCreationCount, 1);
}

} // namespace
} // namespace quvml::tests
