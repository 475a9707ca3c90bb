#include "verification/Float16Tolerance.h"

#include <vossa/vossa.h>

#include <cmath>
#include <limits>

VOSSA_TAGS("vorpa");

namespace quvml::tests {
namespace {

using testing::FloatEq;

constexpr auto kArea = "quvmachinelearning.FP16TruthTables";
constexpr float kInfinity = std::numeric_limits<float>::infinity();

} // namespace

// Each check is written out, so that a failure names the exact value that it was given.
class FP16TruthTablesTests : public vossa::TestBase {};

VOSSA_TEST_F(kArea, FP16TruthTablesTests, PrecisionMin)
{
    ASSERT_THAT(GetFP16Tolerance(0.f), FloatEq(std::pow(2.f, -24.f)));
    ASSERT_THAT(GetFP16Tolerance(std::pow(2.f, -13.f)), FloatEq(std::pow(2.f, -23.f)));
    ASSERT_THAT(GetFP16Tolerance(std::pow(2.f, -12.f)), FloatEq(std::pow(2.f, -22.f)));
    ASSERT_THAT(GetFP16Tolerance(std::pow(2.f, -11.f)), FloatEq(std::pow(2.f, -21.f)));
    ASSERT_THAT(GetFP16Tolerance(std::pow(2.f, -10.f)), FloatEq(std::pow(2.f, -20.f)));
    ASSERT_THAT(GetFP16Tolerance(std::pow(2.f, -9.f)), FloatEq(std::pow(2.f, -19.f)));
    ASSERT_THAT(GetFP16Tolerance(std::pow(2.f, -8.f)), FloatEq(std::pow(2.f, -18.f)));
    ASSERT_THAT(GetFP16Tolerance(std::pow(2.f, -7.f)), FloatEq(std::pow(2.f, -17.f)));
    ASSERT_THAT(GetFP16Tolerance(std::pow(2.f, -6.f)), FloatEq(std::pow(2.f, -16.f)));
    ASSERT_THAT(GetFP16Tolerance(std::pow(2.f, -5.f)), FloatEq(std::pow(2.f, -15.f)));
    ASSERT_THAT(GetFP16Tolerance(std::pow(2.f, -4.f)), FloatEq(std::pow(2.f, -14.f)));
    ASSERT_THAT(GetFP16Tolerance(0.125f), FloatEq(std::pow(2.f, -13.f)));
    ASSERT_THAT(GetFP16Tolerance(0.25f), FloatEq(std::pow(2.f, -12.f)));
    ASSERT_THAT(GetFP16Tolerance(0.5f), FloatEq(std::pow(2.f, -11.f)));
    ASSERT_THAT(GetFP16Tolerance(1.f), FloatEq(std::pow(2.f, -10.f)));
    ASSERT_THAT(GetFP16Tolerance(2.f), FloatEq(std::pow(2.f, -9.f)));
    ASSERT_THAT(GetFP16Tolerance(4.f), FloatEq(std::pow(2.f, -8.f)));
    ASSERT_THAT(GetFP16Tolerance(8.f), FloatEq(std::pow(2.f, -7.f)));
    ASSERT_THAT(GetFP16Tolerance(16.f), FloatEq(std::pow(2.f, -6.f)));
    ASSERT_THAT(GetFP16Tolerance(32.f), FloatEq(std::pow(2.f, -5.f)));
    ASSERT_THAT(GetFP16Tolerance(64.f), FloatEq(std::pow(2.f, -4.f)));
    ASSERT_THAT(GetFP16Tolerance(128.f), FloatEq(std::pow(2.f, -3.f)));
    ASSERT_THAT(GetFP16Tolerance(256.f), FloatEq(std::pow(2.f, -2.f)));
    ASSERT_THAT(GetFP16Tolerance(512.f), FloatEq(std::pow(2.f, -1.f)));
    ASSERT_THAT(GetFP16Tolerance(1024.f), FloatEq(std::pow(2.f, 0.f)));
    ASSERT_THAT(GetFP16Tolerance(2048.f), FloatEq(std::pow(2.f, 1.f)));
    ASSERT_THAT(GetFP16Tolerance(4096.f), FloatEq(std::pow(2.f, 2.f)));
    ASSERT_THAT(GetFP16Tolerance(8192.f), FloatEq(std::pow(2.f, 3.f)));
    ASSERT_THAT(GetFP16Tolerance(16384.f), FloatEq(std::pow(2.f, 4.f)));
    ASSERT_THAT(GetFP16Tolerance(32768.f), FloatEq(std::pow(2.f, 5.f)));
    ASSERT_THAT(GetFP16Tolerance(65519.f), FloatEq(kInfinity));
}

VOSSA_TEST_F(kArea, FP16TruthTablesTests, PrecisionMax)
{
    ASSERT_THAT(GetFP16Tolerance(std::pow(2.f, -13.f) - std::pow(2.f, -24.f)), FloatEq(std::pow(2.f, -24.f)));
    ASSERT_THAT(GetFP16Tolerance(std::pow(2.f, -12.f) - std::pow(2.f, -23.f)), FloatEq(std::pow(2.f, -23.f)));
    ASSERT_THAT(GetFP16Tolerance(std::pow(2.f, -11.f) - std::pow(2.f, -22.f)), FloatEq(std::pow(2.f, -22.f)));
    ASSERT_THAT(GetFP16Tolerance(std::pow(2.f, -10.f) - std::pow(2.f, -21.f)), FloatEq(std::pow(2.f, -21.f)));
    ASSERT_THAT(GetFP16Tolerance(std::pow(2.f, -9.f) - std::pow(2.f, -20.f)), FloatEq(std::pow(2.f, -20.f)));
    ASSERT_THAT(GetFP16Tolerance(std::pow(2.f, -8.f) - std::pow(2.f, -19.f)), FloatEq(std::pow(2.f, -19.f)));
    ASSERT_THAT(GetFP16Tolerance(std::pow(2.f, -7.f) - std::pow(2.f, -18.f)), FloatEq(std::pow(2.f, -18.f)));
    ASSERT_THAT(GetFP16Tolerance(std::pow(2.f, -6.f) - std::pow(2.f, -17.f)), FloatEq(std::pow(2.f, -17.f)));
    ASSERT_THAT(GetFP16Tolerance(std::pow(2.f, -5.f) - std::pow(2.f, -16.f)), FloatEq(std::pow(2.f, -16.f)));
    ASSERT_THAT(GetFP16Tolerance(std::pow(2.f, -4.f) - std::pow(2.f, -15.f)), FloatEq(std::pow(2.f, -15.f)));
    ASSERT_THAT(GetFP16Tolerance(0.125f - std::pow(2.f, -14.f)), FloatEq(std::pow(2.f, -14.f)));
    ASSERT_THAT(GetFP16Tolerance(0.25f - std::pow(2.f, -13.f)), FloatEq(std::pow(2.f, -13.f)));
    ASSERT_THAT(GetFP16Tolerance(0.5f - std::pow(2.f, -12.f)), FloatEq(std::pow(2.f, -12.f)));
    ASSERT_THAT(GetFP16Tolerance(1.f - std::pow(2.f, -11.f)), FloatEq(std::pow(2.f, -11.f)));
    ASSERT_THAT(GetFP16Tolerance(2.f - std::pow(2.f, -10.f)), FloatEq(std::pow(2.f, -10.f)));
    ASSERT_THAT(GetFP16Tolerance(4.f - std::pow(2.f, -9.f)), FloatEq(std::pow(2.f, -9.f)));
    ASSERT_THAT(GetFP16Tolerance(8.f - std::pow(2.f, -8.f)), FloatEq(std::pow(2.f, -8.f)));
    ASSERT_THAT(GetFP16Tolerance(16.f - std::pow(2.f, -7.f)), FloatEq(std::pow(2.f, -7.f)));
    ASSERT_THAT(GetFP16Tolerance(32.f - std::pow(2.f, -6.f)), FloatEq(std::pow(2.f, -6.f)));
    ASSERT_THAT(GetFP16Tolerance(64.f - std::pow(2.f, -5.f)), FloatEq(std::pow(2.f, -5.f)));
    ASSERT_THAT(GetFP16Tolerance(128.f - std::pow(2.f, -4.f)), FloatEq(std::pow(2.f, -4.f)));
    ASSERT_THAT(GetFP16Tolerance(256.f - 0.125f), FloatEq(std::pow(2.f, -3.f)));
    ASSERT_THAT(GetFP16Tolerance(512.f - 0.25f), FloatEq(std::pow(2.f, -2.f)));
    ASSERT_THAT(GetFP16Tolerance(1024.f - 0.5f), FloatEq(std::pow(2.f, -1.f)));
    ASSERT_THAT(GetFP16Tolerance(2048.f - 1.f), FloatEq(std::pow(2.f, 0.f)));
    ASSERT_THAT(GetFP16Tolerance(4096.f - 2.f), FloatEq(std::pow(2.f, 1.f)));
    ASSERT_THAT(GetFP16Tolerance(8192.f - 4.f), FloatEq(std::pow(2.f, 2.f)));
    ASSERT_THAT(GetFP16Tolerance(16384.f - 8.f), FloatEq(std::pow(2.f, 3.f)));
    ASSERT_THAT(GetFP16Tolerance(32768.f - 16.f), FloatEq(std::pow(2.f, 4.f)));
    ASSERT_THAT(GetFP16Tolerance(65519.f - 32.f), FloatEq(32.f));
    ASSERT_THAT(GetFP16Tolerance(65555.f), FloatEq(kInfinity));
}

} // namespace quvml::tests
