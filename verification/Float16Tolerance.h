#pragma once

#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>

namespace quvml::tests {

/// The gap between neighbouring half-precision numbers near `x`: how far a GPU's result may be from it.
inline float GetFP16Tolerance(float x)
{
    constexpr float kFractionBits = 10;
    constexpr float kOverflow = 65519;
    constexpr float kSmallestSubnormal = 0x1p-24F;

    const float magnitude = std::abs(x);
    if (magnitude >= kOverflow) {
        return std::numeric_limits<float>::infinity();
    }
    return magnitude > 0 ? std::pow(2.F, std::floor(std::log2(magnitude)) - kFractionBits) : kSmallestSubnormal;
}

inline std::string DescribeNearFP16(bool negation)
{
    return std::string(negation ? "aren't" : "are") + " an almost-equal pair in terms of half precision";
}

/// Matches a pair (actual, expected), as `testing::Pointwise` hands them over.
MATCHER(FloatNearFP16, DescribeNearFP16(negation))
{
    return testing::ExplainMatchResult(testing::FloatNear(GetFP16Tolerance(std::get<1>(arg))), arg, result_listener);
}

MATCHER(DoubleNearFP16, DescribeNearFP16(negation))
{
    const double tolerance = GetFP16Tolerance(static_cast<float>(std::get<1>(arg)));
    return testing::ExplainMatchResult(testing::DoubleNear(tolerance), arg, result_listener);
}

} // namespace quvml::tests
