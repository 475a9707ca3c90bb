#include "utility/BatchSize.h"

#include "tests/Support.h"
#include "verification/features/FeatureDescriptionMock.h"

#include <quvml/FeatureTypes.h>

#include <quvcore/debug/DebugDatabase.h>

#include <gmock/gmock.h>

#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quvml::tests {
namespace {

using quvcore::debug::DebugDatabase;
using utility::CalculateOptimalBatchSize;

constexpr auto kSetting = "quvml.BatchSizeMultiplier";

/// Without inputs, a row counts as one byte.
std::uint64_t UpperBound()
{
    return CalculateOptimalBatchSize(UINT64_MAX, {});
}

class BatchSizeTest : public testing::Test {
protected:
    /// The default comes back only by being read.
    void TearDown() override
    {
        DebugDatabase::Instance().SetEntry(kSetting, "16");
        UpperBound();
        DebugDatabase::Instance().RemoveEntry(kSetting);
    }
};

TEST_F(BatchSizeTest, QuotientIsRoundedUpToEightsWithoutWrapping)
{
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {1, 8}, {8, 8}, {9, 16}, {100, 104}, {129, 128}, {UINT64_MAX - 6, 128}, {UINT64_MAX, 128}};
    for (const auto& [budget, batchSize] : cases) {
        EXPECT_EQ(CalculateOptimalBatchSize(budget, {}), batchSize) << budget;
    }
}

TEST_F(BatchSizeTest, RowIsTheSumOfItsInputsWithoutWrapping)
{
    const auto bytes = [](std::uint64_t size) {
        return CreateDescription("x", {size}, features::kBoolTensorFeatureType);
    };
    EXPECT_EQ(CalculateOptimalBatchSize(169, {bytes(3), {}, bytes(7)}), 16);
    EXPECT_EQ(CalculateOptimalBatchSize(170, {bytes(3), {}, bytes(7)}), 24);
    EXPECT_EQ(CalculateOptimalBatchSize(1000, {bytes(UINT64_MAX), bytes(2)}), 8);
}

TEST_F(BatchSizeTest, SettingGivesTheUpperBoundAndOutlastsItsEntry)
{
    const std::pair<const char*, std::uint64_t> cases[] = {{"4", 32}, {"no digits", 0}, {" 20 rows", 160}};
    for (const auto& [text, upperBound] : cases) {
        SCOPED_TRACE(text);
        DebugDatabase::Instance().SetEntry(kSetting, text);
        EXPECT_EQ(CalculateOptimalBatchSize(0, {}), 8);
        EXPECT_EQ(UpperBound(), upperBound);
        DebugDatabase::Instance().RemoveEntry(kSetting);
        EXPECT_EQ(UpperBound(), upperBound);
    }

    // Eight times 2^61 would wrap to 0.
    DebugDatabase::Instance().SetEntry(kSetting, "2305843009213693952");
    EXPECT_EQ(CalculateOptimalBatchSize(1000, {}), 1000);
}

TEST_F(BatchSizeTest, TextThatIsNoNumberReadsAsZeroWithOneWarning)
{
    const auto warning = [](const std::string& text) {
        return "[quvmachinelearning] Warning: the setting quvml.BatchSizeMultiplier is \"" + text +
               "\", which is no number, so it reads as 0\r\n";
    };
    struct Case {
        const char* text;
        std::uint64_t upperBound;
        std::string log;
    };
    const Case cases[] = {
        {"no digits", 0, warning("no digits")},
        {"", 0, warning("")},
        {"-", 0, warning("-")},
        {"0", 0, ""},
        {"4", 32, ""},
        {" 20 rows", 160, ""},
    };
    for (const Case& setting : cases) {
        SCOPED_TRACE(setting.text);
        EXPECT_EQ(support::LogOf([&] {
                      DebugDatabase::Instance().SetEntry(kSetting, setting.text);
                      EXPECT_EQ(UpperBound(), setting.upperBound);
                      DebugDatabase::Instance().SetEntry("quvml.tests.Unrelated", setting.text);
                      EXPECT_EQ(UpperBound(), setting.upperBound) << "read again, without a second warning";
                  }),
                  setting.log);
    }
    DebugDatabase::Instance().RemoveEntry("quvml.tests.Unrelated");
}

TEST_F(BatchSizeTest, ReadersSeeOnlyValuesThatWereSet)
{
    auto& database = DebugDatabase::Instance();
    database.SetEntry(kSetting, "1");
    ASSERT_EQ(UpperBound(), 8);

    std::vector<std::jthread> readers(4);
    for (auto& reader : readers) {
        reader = std::jthread([](const std::stop_token& stop) {
            do {
                ASSERT_THAT(UpperBound(), testing::AnyOf(8, 16));
            } while (!stop.stop_requested());
        });
    }
    for (int round = 0; round < 2000; ++round) {
        const std::uint64_t multiplier = 1 + round % 2;
        database.SetEntry(kSetting, std::to_string(multiplier));
        ASSERT_EQ(UpperBound(), 8 * multiplier);
        // Gives the readers an entry to find, and takes it away under them.
        database.SetEntry(kSetting, std::to_string(multiplier));
        database.RemoveEntry(kSetting);
    }
}

} // namespace
} // namespace quvml::tests
