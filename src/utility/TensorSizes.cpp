/*
 * Derives byte sizes and stride products from shapes and type identifiers. An unknown type has
 * elements of 0 bytes, which makes the whole tensor's size 0, the same answer as for an empty
 * description.
 */
#include "utility/TensorSizes.h"

#include <quvml/FeatureTypes.h>

#include <functional>
#include <numeric>

namespace quvml::utility {

std::uint64_t GetTensorDataTypeSize(const Guid& featureType)
{
    if (featureType == features::kInt32TensorFeatureType || featureType == features::kFloat32TensorFeatureType) {
        return 4;
    }
    if (featureType == features::kInt64TensorFeatureType || featureType == features::kDoubleTensorFeatureType) {
        return 8;
    }
    return featureType == features::kBoolTensorFeatureType ? 1 : 0;
}

std::uint64_t CalculateByteSize(std::span<const std::uint64_t> shape, std::uint64_t elementSize)
{
    // The product starts from the element size: {2, 3} with 4-byte elements gives 24. A zero
    // dimension gives 0 even after the product has saturated.
    return std::accumulate(shape.begin(), shape.end(), elementSize, SaturatingMultiply);
}

std::uint64_t CalculateTensorFeatureSize(const InterfaceRef<ITensorFeatureDescription>& description)
{
    if (!description) {
        return 0;
    }
    const auto shape = description->GetTensorShape();
    return CalculateByteSize(shape, GetTensorDataTypeSize(description->GetTensorDataType()));
}

std::uint64_t CalculateTensorFeatureSize(const InterfaceRef<IFeatureDescription>& description)
{
    return CalculateTensorFeatureSize(InterfaceRef<ITensorFeatureDescription>(description));
}

ITensorMLFeatureAccessor::StrideType ReversedRunningProducts(std::span<const std::uint64_t> dimensions)
{
    ITensorMLFeatureAccessor::StrideType products(dimensions.size() + 1, 1);
    // Writing starts one before the end, which leaves the last 1 in place: {2, 3, 4} puts 2, 6 and
    // 24 from back to front.
    std::partial_sum(dimensions.begin(), dimensions.end(), products.rbegin() + 1, std::multiplies());
    return products;
}

} // namespace quvml::utility
