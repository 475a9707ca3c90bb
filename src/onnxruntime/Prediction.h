#pragma once

#include "onnxruntime/DeclaredOutputs.h"
#include "onnxruntime/OutputReturns.h"
#include "onnxruntime/TensorConversion.h"
#include "utility/BatchContainer.h"

#include <quvml/IFeatureDescription.h>
#include <quvml/IMLEvaluator.h>

#include <onnxruntime_cxx_api.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

/// The steps of a prediction, from a request's features to the features of its result.
namespace quvml::ort {

using DescriptionMap = quvcore::allocator::HashMap<ImmutableString, SessionFeature>;

/// Values under their names, pair by pair. The names point into the requests.
struct InputValues {
    Vector<const char*> mNames;
    Vector<Ort::Value> mValues;
};

/// A tensor's element type and dimensions, as the runtime gives them.
struct ValueShape {
    ONNXTensorElementDataType mType = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    std::vector<std::int64_t> mDimensions;

    bool operator==(const ValueShape&) const = default;
};

struct OutputNames {
    Vector<ImmutableString> mNames;
    /// The same texts, in the form that a run takes.
    Vector<const char*> mTexts;
    /// Those of the outputs whose first dimension the model fixes to a number. Such an output holds no row for each
    /// item of a batch, whatever its shape.
    Vector<FixedOutput> mWithFixedRows;
    /// By position: the tensor that the session declares for an output whose every dimension it gives as a number;
    /// null for any other output. A value of that shape, once its holders have gone, may serve a later run as the
    /// output's memory.
    Vector<std::optional<ValueShape>> mDeclaredShapes;
};

/// Values over the features' own memory. Throws `PredictException` with `eBadFeature` for a feature that is no tensor,
/// for a name that the model lacks and for one that is there twice, for a shape that does not hold the feature's
/// elements or does not fit the model's, and when an input without a default is not given; with
/// `eBadFeatureDescriptions` for an input that is not feedable; and what the conversion throws. Each refusal logs its
/// reason.
InputValues CreateInputValues(const utility::FeatureContainerVector& features, const DescriptionMap& descriptions);

/// By input position.
using SpareInputs = Vector<SpareInput>;

/// One value for each name, with a copy of each row's tensor. Throws likewise, naming the row, and when there are no
/// rows, when they do not all hold the same names, or when a row's shape differs from the first row's. Nothing is
/// copied before every row of every input has been checked. Then each value is the spare's at its position when that
/// fits, and `spares` is left with one spare for each value, without a value, made for its shape and element type.
InputValues CreateBatchedInputValues(const utility::BatchRows& rows, const DescriptionMap& descriptions,
                                     SpareInputs& spares);

/// In the session's order, with their declared shapes. Throws what ONNX Runtime throws: a prediction needs every
/// output. The names never change, so the evaluator reads them once, when it loads.
OutputNames GetOutputNames(const Ort::Session& session);

/// What a run gives, by output position.
struct RunOutputs {
    Vector<Ort::Value> mValues;
    /// The kept values that the run was given, by position, and null elsewhere. Where `mValues` holds that value, the
    /// run has filled it: it has its declared shape, and was found presentable when it was first shared.
    Vector<const OrtValue*> mFilled;
};

/// A holder for each output name: the value that `returns` has kept for its position, or an empty one.
RunOutputs TakeKeptOutputs(const OutputNames& outputNames, OutputReturns& returns);

/// Fills the holders, for each output name. The run fills the kept values that they hold. A model may declare a shape
/// that its output does not always have, and the runtime then refuses a kept value as it refuses no other: that run is
/// done again with empty holders, and `returns` keeps nothing more. Any other failure leaves as it was raised.
void RunSession(Ort::Session& session, const Ort::RunOptions& options, const InputValues& inputs,
                const OutputNames& outputNames, RunOutputs& outputs, OutputReturns& returns);

/// An output that is also an input of the model comes back in that input's memory, which belongs to the request.
/// Replaces each such output with a copy.
void CopyBorrowedOutputs(Vector<Ort::Value>& outputs, InputValues& inputs);

/// Gives each spare that `CreateBatchedInputValues` left the input value at its position, unless an output points into
/// that value's memory: overwriting it then would change what a request has been given.
void KeepUnborrowedInputs(Vector<Ort::Value>& outputs, InputValues& inputs, SpareInputs& spares);

/// Throws `PredictException` with `eBadFeature`, and logs why, for a value that is no tensor of the library's element
/// types; then nothing is wrapped.
utility::FeatureContainerVector WrapOutputs(RunOutputs outputs, const OutputNames& names, OutputReturns& returns);

/// Gives each of `rowCount` rows its view of every value. Throws `PredictException`, and logs why, before any view is
/// made: with `eBadFeature` as `WrapOutputs` does, and with `eInferenceFailure` for a value whose leading dimension is
/// not `rowCount` or is fixed by the model, since its rows could not be told to belong to the items. The rows of a
/// value share it through `returns`.
utility::BatchRows SplitBatchedOutputs(RunOutputs outputs, const OutputNames& names, std::size_t rowCount,
                                       OutputReturns& returns);

} // namespace quvml::ort
