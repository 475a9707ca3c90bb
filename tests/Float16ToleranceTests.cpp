/*
 * Checks that the half-precision matchers for float and double pairs take their tolerance from the
 * expected value, the second of the pair.
 */
#include "verification/Float16Tolerance.h"

#include <gmock/gmock.h>

#include <cmath>
#include <tuple>

namespace quvml::tests {
namespace {

TEST(Float16ToleranceTest, MatchersAllowTheGapAtTheExpectedValue)
{
    // From 2 up to 4, half-precision values lie 2^-9 (about 0.00195) apart, so 2.001 passes for 2
    // and 2.002 fails. Just below 2 the gap is half that, so 1.9985 passes for 2 but not the other
    // way round. 65536 exceeds the largest finite half, 65504, and even -1 passes for it.
    const std::tuple<float, float, bool> cases[] = {
        {2.001F, 2, true},   {2.002F, 2, false},   {-2.001F, -2, true}, {1.9985F, 2, true},  {2, 1.9985F, false},
        {0x1p-24F, 0, true}, {0x1p-23F, 0, false}, {-1, 65536, true},   {NAN, 65536, false}, {NAN, NAN, false},
    };
    for (const auto& [actual, expected, isNear] : cases) {
        SCOPED_TRACE(testing::Message() << actual << " for " << expected);
        EXPECT_EQ(testing::Value(std::tuple(actual, expected), FloatNearFP16()), isNear);
        EXPECT_EQ(testing::Value(std::tuple<double, double>(actual, expected), DoubleNearFP16()), isNear);
    }
}

TEST(Float16ToleranceTest, NaNGetsTheToleranceOfZero)
{
    EXPECT_EQ(GetFP16Tolerance(NAN), 0x1p-24F);
    EXPECT_EQ(GetFP16Tolerance(0), 0x1p-24F);
}

TEST(Float16ToleranceTest, MatchersDescribeThemselves)
{
    EXPECT_EQ((testing::DescribeMatcher<std::tuple<float, float>>(FloatNearFP16())),
              "are an almost-equal pair in terms of half precision");
    EXPECT_EQ((testing::DescribeMatcher<std::tuple<double, double>>(DoubleNearFP16(), true)),
              "aren't an almost-equal pair in terms of half precision");
}

} // namespace
} // namespace quvml::tests
