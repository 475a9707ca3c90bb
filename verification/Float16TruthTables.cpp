#include "verification/Float16Tolerance.h"

#include <vossa/vossa.h>

#include <cmath>
#include <limits>

VOSSA_TAGS("vorpa");

namespace quvml::tests {
namespace {

using testing::FloatEq;

constexpr auto kArea = "quvmachinelearning.FP16TruthTables";
constexpr int kLowestExponent = -13;
constexpr int kHighestExponent = 15;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

float PowerOfTwo(int exponent)
{
    return std::ldexp(1.F, exponent);
}

} // namespace

class FP16TruthTablesTests : public vossa::TestBase {};

VOSSA_TEST_F(kArea, FP16TruthTablesTests, PrecisionMin)
{
    ASSERT_THAT(GetFP16Tolerance(0.F), FloatEq(PowerOfTwo(-24)));
    for (int exponent = kLowestExponent; exponent <= kHighestExponent; ++exponent) {
        ASSERT_THAT(GetFP16Tolerance(PowerOfTwo(exponent)), FloatEq(PowerOfTwo(exponent - 10))) << "at 2^" << exponent;
    }
    ASSERT_THAT(GetFP16Tolerance(65519.F), FloatEq(kInfinity));
}

VOSSA_TEST_F(kArea, FP16TruthTablesTests, PrecisionMax)
{
    for (int exponent = kLowestExponent; exponent <= kHighestExponent; ++exponent) {
        const float gap = PowerOfTwo(exponent - 11);
        ASSERT_THAT(GetFP16Tolerance(PowerOfTwo(exponent) - gap), FloatEq(gap)) << "below 2^" << exponent;
    }
    ASSERT_THAT(GetFP16Tolerance(65519.F - 32.F), FloatEq(32.F));
    ASSERT_THAT(GetFP16Tolerance(65555.F), FloatEq(kInfinity));
}

} // namespace quvml::tests
