#pragma once

#include <quvml/IFeatureDescription.h>
#include <quvml/IMLFeature.h>

#include <cstdint>
#include <limits>
#include <span>

namespace quvml::utility {

/// Stands for every size that does not fit 64 bits, so that no huge tensor passes for a small one.
inline constexpr std::uint64_t kSaturatedSize = std::numeric_limits<std::uint64_t>::max();

/// How a description shows a dimension that is not fixed: -1, read as unsigned.
inline constexpr std::uint64_t kOpenDimension = std::numeric_limits<std::uint64_t>::max();

constexpr std::uint64_t SaturatingAdd(std::uint64_t left, std::uint64_t right)
{
    return left > kSaturatedSize - right ? kSaturatedSize : left + right;
}

constexpr std::uint64_t SaturatingMultiply(std::uint64_t left, std::uint64_t right)
{
    return right != 0 && left > kSaturatedSize / right ? kSaturatedSize : left * right;
}

/// Bytes per element of a feature type; 0 for any other identifier.
std::uint64_t GetTensorDataTypeSize(const Guid& featureType);

/// The bytes that a tensor of this shape needs, saturated. A shape without dimensions holds one element.
std::uint64_t CalculateByteSize(std::span<const std::uint64_t> shape, std::uint64_t elementSize);

/// The bytes of one tensor so described, saturated. 0 when the reference is empty or describes no tensor.
std::uint64_t CalculateTensorFeatureSize(const InterfaceRef<ITensorFeatureDescription>& description);
std::uint64_t CalculateTensorFeatureSize(const InterfaceRef<IFeatureDescription>& description);

/// What the library's tensors report as strides: the running products of `dimensions`, starting from 1, in reverse.
/// {2, 3, 4} gives {24, 6, 2, 1}.
ITensorMLFeatureAccessor::StrideType ReversedRunningProducts(std::span<const std::uint64_t> dimensions);

} // namespace quvml::utility
