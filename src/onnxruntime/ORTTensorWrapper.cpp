/*
 * Presents one item of a shared value by working out on each call where that item lies in the
 * value's buffer. `ReadBatchShape` yields an item count and an item shape, and the size of an
 * item, its offset and the bounds check rest on these.
 */
#include "onnxruntime/ORTTensorWrapper.h"

#include "onnxruntime/ElementTypes.h"
#include "utility/TensorSizes.h"

#include <quvml/Results.h>

#include <utility>

namespace quvml::ort {
namespace {

std::uint64_t CountItemElements(const Ort::TensorTypeAndShapeInfo& info)
{
    const std::uint64_t itemCount = ReadBatchShape(info.GetConst()).mItemCount;
    // With 12 elements in 4 items, each item has 3. The test avoids a division by zero for a value
    // without items.
    return itemCount != 0 ? info.GetElementCount() / itemCount : 0;
}

} // namespace

InterfaceRef<ORTTensorWrapper> ORTTensorWrapper::Create(std::shared_ptr<Ort::Value> value, std::uint64_t batchIndex)
{
    auto wrapper = CreateComponent<ORTTensorWrapper>(std::move(value), batchIndex);
    // The constructor checks nothing, so a caller that bypasses `Create` must have checked the
    // index itself. `IsTensor` comes first, as counting the items reads tensor information.
    if (batchIndex != 0 && (!wrapper->mValue->IsTensor() || batchIndex >= wrapper->GetNumberOfUnderlyingBatches())) {
        throw PredictException(eBadFeature);
    }
    return wrapper;
}

ORTTensorWrapper::ORTTensorWrapper(std::shared_ptr<Ort::Value> value, std::uint64_t batchIndex)
    : mValue(std::move(value)), mBatchIndex(batchIndex)
{}

std::uint64_t ORTTensorWrapper::GetCount() const
{
    return CountItemElements(mValue->GetTensorTypeAndShapeInfo());
}

ORTTensorWrapper::ShapeType ORTTensorWrapper::GetShape() const
{
    return GetBatchShape().mItemShape;
}

ORTTensorWrapper::StrideType ORTTensorWrapper::GetStrides() const
{
    const ShapeType shape = GetShape();
    return shape.size() == 1 ? shape : utility::ReversedRunningProducts(shape);
}

const unsigned char* ORTTensorWrapper::GetData() const
{
    const std::uint64_t offset = GetBatchMemoryOffset();
    return mValue->GetTensorMutableData<unsigned char>() + offset;
}

std::uint64_t ORTTensorWrapper::GetDataTypeSize() const
{
    return GetElementSize(mValue->GetTensorTypeAndShapeInfo().GetElementType());
}

std::uint64_t ORTTensorWrapper::GetNumberOfUnderlyingBatches() const
{
    return GetBatchShape().mItemCount;
}

std::uint64_t ORTTensorWrapper::GetBatchMemoryOffset() const
{
    const auto info = mValue->GetTensorTypeAndShapeInfo();
    // Item 2 of a value with 3 four-byte elements in each item begins at 4 * 3 * 2 = 24 bytes.
    return GetElementSize(info.GetElementType()) * CountItemElements(info) * mBatchIndex;
}

void* ORTTensorWrapper::QueryMap(const _GUID& id)
{
    return FindPart<ORTTensorWrapper, ITensorMLFeatureAccessor, IMLFeature, ITensorMLFeatureModifier>(this, id);
}

BatchShape ORTTensorWrapper::GetBatchShape() const
{
    return ReadBatchShape(mValue->GetTensorTypeAndShapeInfo().GetConst());
}

} // namespace quvml::ort
