#include "onnxruntime/TensorConversion.h"

#include "onnxruntime/ElementTypes.h"
#include "utility/TensorSizes.h"

#include <quvml/Results.h>

#include <algorithm>
#include <cstdint>
#include <span>

namespace quvml::ort {
namespace {

using ShapeType = ITensorFeatureDescription::ShapeType;

ShapeType GetBatchedORTShape(std::span<const ITensorMLFeatureAccessorRef> tensors, const ShapeType& describedShape)
{
    const ShapeType itemShape = tensors.front()->GetShape();
    ShapeType shape(1 + std::max(itemShape.size(), describedShape.size()), 1);
    shape.front() = tensors.size();
    std::ranges::copy_backward(itemShape, shape.end());
    return shape;
}

ShapeType GetORTShape(const ITensorMLFeatureAccessorRef& tensor, const ShapeType& describedShape)
{
    return GetBatchedORTShape({&tensor, 1}, describedShape);
}

/// ONNX Runtime's dimensions are the same 64 bits, signed.
const std::int64_t* AsDimensions(const ShapeType& shape)
{
    return reinterpret_cast<const std::int64_t*>(shape.data());
}

std::span<const unsigned char> GetCheckedBytes(const ITensorMLFeatureAccessorRef& tensor, std::uint64_t elementSize)
{
    const unsigned char* const data = tensor->GetData();
    const std::uint64_t size = utility::SaturatingMultiply(tensor->GetCount(), elementSize);
    if (tensor->GetDataTypeSize() != elementSize || size == utility::kSaturatedSize || (data == nullptr && size != 0)) {
        throw PredictException(eBadFeature);
    }
    return {data, size};
}

} // namespace

Ort::Value ITensorMLFeatureToORT(const ITensorMLFeatureAccessorRef& tensor,
                                 const InterfaceRef<ITensorFeatureDescription>& description)
{
    const Ort::AllocatorWithDefaultOptions allocator;
    const ShapeType shape = GetORTShape(tensor, description->GetTensorShape());
    const ONNXTensorElementDataType type = GetONNXElementType(description);
    const auto bytes = GetCheckedBytes(tensor, GetElementSize(type));
    return Ort::Value::CreateTensor(allocator.GetInfo(), const_cast<unsigned char*>(bytes.data()), bytes.size(),
                                    AsDimensions(shape), shape.size(), type);
}

CheckedBatch::CheckedBatch(const Vector<ITensorMLFeatureAccessorRef>& tensors,
                           const InterfaceRef<ITensorFeatureDescription>& description)
{
    if (tensors.empty()) {
        throw PredictException(eBadFeature);
    }
    mShape = GetBatchedORTShape(tensors, description->GetTensorShape());
    mType = GetONNXElementType(description);
    const std::uint64_t elementSize = GetElementSize(mType);
    const std::uint64_t rowSize = utility::CalculateByteSize(std::span(mShape).subspan(1), elementSize);

    mRows.reserve(tensors.size());
    for (const auto& tensor : tensors) {
        mRows.push_back(GetCheckedBytes(tensor, elementSize));
        if (mRows.back().size() != rowSize) {
            throw PredictException(eBadFeature);
        }
    }
}

Ort::Value CheckedBatch::CopyToORT() const
{
    auto batch =
        Ort::Value::CreateTensor(Ort::AllocatorWithDefaultOptions(), AsDimensions(mShape), mShape.size(), mType);
    auto* next = batch.GetTensorMutableData<unsigned char>();
    for (const auto row : mRows) {
        next = std::ranges::copy(row, next).out;
    }
    return batch;
}

} // namespace quvml::ort
