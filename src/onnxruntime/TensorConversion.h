#pragma once

#include "onnxruntime/ORTTensorDescription.h"

#include <quvml/IFeatureDescription.h>
#include <quvml/IMLFeature.h>

#include <onnxruntime_cxx_api.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <ostream>
#include <span>

// Both conversions take the element type from the description, and put 1s in front of the tensor's shape until it has
// the description's rank. Before any byte is read, they throw `PredictException` with `eBadFeatureDescriptions` for a
// type that the library lacks, and with `eBadFeature` for a tensor whose elements have another size or that has
// elements but no data. A refusal logs why, naming the input by the description's name.

namespace quvml::ort {

/// What the conversions take from a model input's description, read once however many tensors are converted for it.
/// Throws `PredictException` with `eBadFeatureDescriptions` for an element type that the library lacks. It refers to
/// the description, which must outlive it.
struct DescribedInput {
    explicit DescribedInput(const InterfaceRef<ITensorFeatureDescription>& description);

    const InterfaceRef<ITensorFeatureDescription>& mDescription;
    ONNXTensorElementDataType mType;
    ITensorFeatureDescription::ShapeType mShape;
};

/// A description of a session's input or output, with what the conversions take from it read once, when the session
/// is loaded. It never changes, and cannot be copied, as it refers to itself.
class SessionFeature {
public:
    /// Whether a request must give the input: an overridable initializer has a default, and an output is not given.
    enum class Presence : std::uint8_t { kOptional, kRequired };

    SessionFeature(const InterfaceRef<ORTTensorDescription>& description, Presence presence);

    SessionFeature(const SessionFeature&) = delete;
    SessionFeature& operator=(const SessionFeature&) = delete;

    const InterfaceRef<ITensorFeatureDescription>& GetDescription() const { return mDescription; }
    /// The session's element type, as `ORTTensorDescription::GetElementType` gives it.
    ONNXTensorElementDataType GetElementType() const { return mElementType; }
    bool IsRequired() const { return mPresence == Presence::kRequired; }

    /// Whether it is a tensor of the library's element types, which a request can give.
    bool IsFeedable() const;

    /// Throws `PredictException` with `eBadFeatureDescriptions`, and logs why, when it is not feedable; otherwise what
    /// `DescribedInput` threw for the description.
    const DescribedInput& GetDescribedInput() const;

private:
    InterfaceRef<ITensorFeatureDescription> mDescription;
    ONNXTensorElementDataType mElementType;
    Presence mPresence;
    /// One of the two, when it is feedable.
    std::optional<DescribedInput> mDescribed;
    std::exception_ptr mFailure;
};

/// Streams why a request cannot give a feature that is not feedable, as `input "X" has elements of int8, which the
/// library lacks`.
struct UnfeedableText {
    const SessionFeature& mFeature;
};

std::ostream& operator<<(std::ostream& stream, const UnfeedableText& text);

/// A batch of one over the tensor's own memory, which must stay alive and unchanged as long as the value. ONNX Runtime
/// refuses a tensor with fewer bytes than its shape needs.
Ort::Value ITensorMLFeatureToORT(const ITensorMLFeatureAccessorRef& tensor, const DescribedInput& input);

/// The same, for a tensor that has been found to have `tensorShape`.
Ort::Value ITensorMLFeatureToORT(const ITensorMLFeatureAccessor& tensor, const DescribedInput& input,
                                 const ITensorFeatureDescription::ShapeType& tensorShape);

inline Ort::Value ITensorMLFeatureToORT(const ITensorMLFeatureAccessorRef& tensor,
                                        const InterfaceRef<ITensorFeatureDescription>& description)
{
    return ITensorMLFeatureToORT(tensor, DescribedInput(description));
}

/// A batch's value for one input, with the shape and element type that it was made for, so that a later batch of the
/// same may fill its memory again. Nothing else may use the value.
struct SpareInput {
    ITensorFeatureDescription::ShapeType mShape;
    ONNXTensorElementDataType mType = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    Ort::Value mValue{nullptr};

    /// The bytes of a value made for this shape and element type.
    std::uint64_t GetByteSize() const;
};

/// Tensors that have been found to make a batch: there is at least one, and each has exactly the bytes that the shape
/// of the first needs. Otherwise the constructor throws `eBadFeature`, and for a null tensor what an empty reference
/// throws. The tensors must outlive it; the pointers need not.
class CheckedBatch {
public:
    using Tensors = std::span<const ITensorMLFeatureAccessor* const>;

    CheckedBatch(Tensors tensors, const DescribedInput& input);

    /// The same, for tensors of which the first has been found to have `firstShape`.
    CheckedBatch(Tensors tensors, const DescribedInput& input, const ITensorFeatureDescription::ShapeType& firstShape);

    /// A value that holds copies of the tensors, in their order.
    Ort::Value CopyToORT() const;

    /// The same, in the spare's value when it was made for the batch's shape and element type. The spare is left
    /// without a value, made for the batch's shape and type.
    Ort::Value CopyToORT(SpareInput& spare) const;

private:
    ITensorFeatureDescription::ShapeType mShape;
    ONNXTensorElementDataType mType = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    Vector<std::span<const unsigned char>> mRows;
};

Ort::Value BatchedITensorMLFeatureToORT(const Vector<ITensorMLFeatureAccessorRef>& tensors,
                                        const InterfaceRef<ITensorFeatureDescription>& description);

} // namespace quvml::ort
