#pragma once

#include <quvml/CoreTypes.h>

#include <onnxruntime_cxx_api.h>

#include <cstdint>
#include <utility>

namespace quvml::ort {

/// The shape of an ONNX Runtime tensor, read as a batch. From rank 2 on, the first dimension counts the items and the
/// others are the shape of one; a tensor of lower rank is a single item.
struct BatchShape {
    std::uint64_t mItemCount = 1;
    Vector<std::uint64_t> mItemShape;
};

/// A dimension that is not known, -1 to ONNX Runtime, comes out as 2^64 - 1.
inline BatchShape ReadBatchShape(Ort::ConstTensorTypeAndShapeInfo info)
{
    Vector<std::uint64_t> dimensions(info.GetDimensionsCount());
    Ort::ThrowOnError(
        Ort::GetApi().GetDimensions(info, reinterpret_cast<std::int64_t*>(dimensions.data()), dimensions.size()));
    if (dimensions.size() < 2) {
        return {1, std::move(dimensions)};
    }
    const std::uint64_t itemCount = dimensions.front();
    dimensions.erase(dimensions.begin());
    return {itemCount, std::move(dimensions)};
}

} // namespace quvml::ort
