/*
 * Turns feature tensors into ONNX Runtime values with a leading row dimension. A single tensor
 * becomes a value over its own memory, with one row; a batch is copied into memory that the
 * runtime allocates or that a spare brings. Both ways pass through the same byte checks before a
 * value is made. For a batch, constructing `CheckedBatch` does all the checking and `CopyToORT`
 * does the copying, so a refused row costs no tensor. `SessionFeature` prepares an input's
 * description once and holds back any failure until the input is used.
 */
#include "onnxruntime/TensorConversion.h"

#include "onnxruntime/ElementTypes.h"
#include "onnxruntime/Refusal.h"
#include "utility/TensorSizes.h"

#include <quvml/Results.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <span>
#include <typeinfo>
#include <utility>

namespace quvml::ort {
namespace {

using ShapeType = ITensorFeatureDescription::ShapeType;

// The described shape lends only its rank, not its dimensions. With 2 rows, an item of {3, 4} and
// a described {1, 3, 4}, the result starts as four 1s, gets 2 in front and the item at the end:
// {2, 1, 3, 4}.
ShapeType GetBatchedORTShape(std::size_t rowCount, const ShapeType& itemShape, const ShapeType& describedShape)
{
    ShapeType shape(1 + std::max(itemShape.size(), describedShape.size()), 1);
    shape.front() = rowCount;
    std::ranges::copy_backward(itemShape, shape.end());
    return shape;
}

/// ONNX Runtime's dimensions are the same 64 bits, signed.
const std::int64_t* AsDimensions(const ShapeType& shape)
{
    return reinterpret_cast<const std::int64_t*>(shape.data());
}

/// For the log: the input that the description describes.
ImmutableString NameOf(const InterfaceRef<ITensorFeatureDescription>& description)
{
    const InterfaceRef<IFeatureDescription> named(description);
    return named ? named->GetName() : ImmutableString();
}

// Returns a view of the tensor's own memory, so the tensor must outlive it. The description serves
// only the messages. A tensor without elements may have null data and gives an empty span.
std::span<const unsigned char> GetCheckedBytes(const ITensorMLFeatureAccessor& tensor, std::uint64_t elementSize,
                                               const InterfaceRef<ITensorFeatureDescription>& description)
{
    const unsigned char* const data = tensor.GetData();
    const std::uint64_t tensorElementSize = tensor.GetDataTypeSize();
    const std::uint64_t size = utility::SaturatingMultiply(tensor.GetCount(), elementSize);
    if (tensorElementSize != elementSize) {
        Refuse(eBadFeature, "feature \"", NameOf(description), "\" has elements of ", tensorElementSize,
               " bytes where the model wants ", elementSize);
    }
    // The product saturates instead of wrapping, so a huge count cannot pass as a small size.
    if (size == utility::kSaturatedSize) {
        Refuse(eBadFeature, "feature \"", NameOf(description), "\" has more bytes than 64 bits can count");
    }
    if (data == nullptr && size != 0) {
        Refuse(eBadFeature, "feature \"", NameOf(description), "\" has elements but no data");
    }
    return {data, size};
}

/// Refuses a null tensor as an empty reference to it is refused.
const ITensorMLFeatureAccessor& Dereference(const ITensorMLFeatureAccessor* tensor)
{
    if (tensor == nullptr) {
        quvcore::classref::detail::ThrowEmptyReference(typeid(ITensorMLFeatureAccessor));
    }
    return *tensor;
}

void RequireRows(std::size_t rowCount, const InterfaceRef<ITensorFeatureDescription>& description)
{
    if (rowCount == 0) {
        Refuse(eBadFeature, "feature \"", NameOf(description), "\" has no rows in its batch");
    }
}

} // namespace

DescribedInput::DescribedInput(const InterfaceRef<ITensorFeatureDescription>& description)
    : mDescription(description), mType(GetONNXElementType(description)), mShape(description->GetTensorShape())
{}

SessionFeature::SessionFeature(const InterfaceRef<ORTTensorDescription>& description, Presence presence)
    : mDescription(description), mElementType(description->GetElementType()), mPresence(presence)
{
    if (!IsFeedable()) {
        return;
    }
    // A description that cannot be read does not fail the construction: the exception is kept, and
    // `GetDescribedInput` raises it whenever the input is asked for.
    try {
        mDescribed.emplace(mDescription);
    } catch (...) {
        mFailure = std::current_exception();
    }
}

bool SessionFeature::IsFeedable() const
{
    return GetFeatureType(mElementType) != Guid();
}

const DescribedInput& SessionFeature::GetDescribedInput() const
{
    // This test must come first. An unfeedable input has neither a described input nor a kept
    // exception, and rethrowing a null `exception_ptr` is undefined.
    if (!IsFeedable()) {
        Refuse(eBadFeatureDescriptions, UnfeedableText{*this});
    }
    if (!mDescribed) {
        std::rethrow_exception(mFailure);
    }
    return *mDescribed;
}

std::ostream& operator<<(std::ostream& stream, const UnfeedableText& text)
{
    const SessionFeature& feature = text.mFeature;
    stream << "input \"" << NameOf(feature.GetDescription()) << '"';
    if (feature.GetElementType() == ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED) {
        return stream << " is not a tensor";
    }
    return stream << " has elements of " << ONNXTypeText{feature.GetElementType()} << ", which the library lacks";
}

Ort::Value ITensorMLFeatureToORT(const ITensorMLFeatureAccessorRef& tensor, const DescribedInput& input)
{
    const ITensorMLFeatureAccessor& accessor = Dereference(tensor.Get());
    return ITensorMLFeatureToORT(accessor, input, accessor.GetShape());
}

// Copies nothing: the value points into the tensor's memory, which must stay alive and unchanged
// while the value is in use. The cast is there because `CreateTensor` takes a mutable pointer. A
// tensor of {3, 4} for an input described as {3, 4} goes in as {1, 3, 4}.
Ort::Value ITensorMLFeatureToORT(const ITensorMLFeatureAccessor& tensor, const DescribedInput& input,
                                 const ShapeType& tensorShape)
{
    const Ort::AllocatorWithDefaultOptions allocator;
    const ShapeType shape = GetBatchedORTShape(1, tensorShape, input.mShape);
    const auto bytes = GetCheckedBytes(tensor, GetElementSize(input.mType), input.mDescription);
    return Ort::Value::CreateTensor(allocator.GetInfo(), const_cast<unsigned char*>(bytes.data()), bytes.size(),
                                    AsDimensions(shape), shape.size(), input.mType);
}

// The shape comes from the first row. Without rows an empty shape stands in, so that `front` is
// not called on an empty span, and the other constructor then refuses the batch.
CheckedBatch::CheckedBatch(Tensors tensors, const DescribedInput& input)
    : CheckedBatch(tensors, input, tensors.empty() ? ShapeType() : Dereference(tensors.front()).GetShape())
{}

CheckedBatch::CheckedBatch(Tensors tensors, const DescribedInput& input, const ShapeType& firstShape)
{
    const InterfaceRef<ITensorFeatureDescription>& description = input.mDescription;
    RequireRows(tensors.size(), description);
    mShape = GetBatchedORTShape(tensors.size(), firstShape, input.mShape);
    mType = input.mType;
    const std::uint64_t elementSize = GetElementSize(mType);
    // Leaves out the row count in front, which gives the bytes of one row: for {2, 3, 4} with
    // elements of 4 bytes, 3 * 4 * 4 = 48.
    const std::uint64_t rowSize = utility::CalculateByteSize(std::span(mShape).subspan(1), elementSize);

    mRows.reserve(tensors.size());
    for (const ITensorMLFeatureAccessor* const tensor : tensors) {
        mRows.push_back(GetCheckedBytes(Dereference(tensor), elementSize, description));
        // Compares byte counts, not shapes. Equal rows are what lets `CopyToORT` write them one
        // after another and fill the tensor exactly. The row number in the message counts from 0.
        if (mRows.back().size() != rowSize) {
            Refuse(eBadFeature, "feature \"", NameOf(description), "\" has ", mRows.back().size(), " bytes in row ",
                   mRows.size() - 1, " of its batch, where the first row's shape needs ", rowSize);
        }
    }
}

Ort::Value BatchedITensorMLFeatureToORT(const Vector<ITensorMLFeatureAccessorRef>& tensors,
                                        const InterfaceRef<ITensorFeatureDescription>& description)
{
    // An empty batch is refused as such, whatever the description.
    RequireRows(tensors.size(), description);
    const DescribedInput input(description);
    Vector<const ITensorMLFeatureAccessor*> parts;
    parts.reserve(tensors.size());
    for (const ITensorMLFeatureAccessorRef& tensor : tensors) {
        parts.push_back(tensor.Get());
    }
    // The rows are borrowed from `tensors`, which outlives this temporary; the value returned owns
    // its copy.
    return CheckedBatch(parts, input).CopyToORT();
}

Ort::Value CheckedBatch::CopyToORT() const
{
    // An empty spare never fits, so this always allocates a new tensor.
    SpareInput none;
    return CopyToORT(none);
}

// Hands out the spare's tensor when both element type and shape match exactly, and a new one
// otherwise. Either way the spare ends up without a value but with the shape and type of the
// returned batch, so the caller can put that value back later for a batch of the same form.
Ort::Value CheckedBatch::CopyToORT(SpareInput& spare) const
{
    const bool fits = spare.mValue != nullptr && spare.mType == mType && spare.mShape == mShape;
    Ort::Value batch =
        fits ? std::move(spare.mValue)
             : Ort::Value::CreateTensor(Ort::AllocatorWithDefaultOptions(), AsDimensions(mShape), mShape.size(), mType);
    // Frees a spare that did not fit. This comes after the new tensor is made, so if that throws,
    // the spare is still as it was.
    spare.mValue = Ort::Value(nullptr);
    if (!fits) {
        spare.mShape = mShape;
        spare.mType = mType;
    }
    // Written as plain bytes, whatever the element type. The rows cover the whole tensor, so
    // nothing of a reused spare's earlier contents remains.
    auto* next = batch.GetTensorMutableData<unsigned char>();
    for (const auto row : mRows) {
        next = std::ranges::copy(row, next).out;
    }
    return batch;
}

// Worked out from the recorded shape and type, so it gives the same size while the value itself is
// away.
std::uint64_t SpareInput::GetByteSize() const
{
    return utility::CalculateByteSize(mShape, GetElementSize(mType));
}

} // namespace quvml::ort
