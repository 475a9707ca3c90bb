#include "onnxruntime/Prediction.h"

#include "onnxruntime/ElementTypes.h"
#include "onnxruntime/ORTTensorWrapper.h"
#include "onnxruntime/TensorConversion.h"

#include <quvml/Results.h>

#include <algorithm>
#include <utility>

namespace quvml::ort {
namespace {

using utility::BatchRows;
using utility::FeatureContainerVector;
using FeatureContainer = IMLEvaluator::FeatureContainer;

void Require(bool isSound)
{
    if (!isSound) {
        throw PredictException(eBadFeature);
    }
}

/// The one tensor that `features` hold under `name`.
ITensorMLFeatureAccessorRef GetTensor(const FeatureContainerVector& features, const ImmutableString& name)
{
    Require(std::ranges::count(features, name, &FeatureContainer::mFeatureName) == 1);
    ITensorMLFeatureAccessorRef tensor(std::ranges::find(features, name, &FeatureContainer::mFeatureName)->mFeature);
    Require(static_cast<bool>(tensor));
    return tensor;
}

const InterfaceRef<ITensorFeatureDescription>& GetDescription(const DescriptionMap& descriptions,
                                                              const ImmutableString& name)
{
    const auto found = descriptions.find(name);
    Require(found != descriptions.end());
    return found->second;
}

unsigned char* GetBytes(Ort::Value& value)
{
    return value.IsTensor() ? value.GetTensorMutableData<unsigned char>() : nullptr;
}

Ort::Value CopyTensor(Ort::Value& tensor)
{
    const auto info = tensor.GetTensorTypeAndShapeInfo();
    const auto shape = info.GetShape();
    const auto type = info.GetElementType();
    auto copy = Ort::Value::CreateTensor(Ort::AllocatorWithDefaultOptions(), shape.data(), shape.size(), type);
    std::copy_n(GetBytes(tensor), info.GetElementCount() * GetElementSize(type), GetBytes(copy));
    return copy;
}

} // namespace

InputValues CreateInputValues(const FeatureContainerVector& features, const DescriptionMap& descriptions)
{
    InputValues inputs;
    for (const FeatureContainer& feature : features) {
        const ImmutableString& name = feature.mFeatureName;
        inputs.mNames.push_back(name.GetText());
        inputs.mValues.push_back(ITensorMLFeatureToORT(GetTensor(features, name), GetDescription(descriptions, name)));
    }
    return inputs;
}

InputValues CreateBatchedInputValues(const BatchRows& rows, const DescriptionMap& descriptions)
{
    Require(!rows.empty());
    Require(std::ranges::all_of(rows, [&](const auto& row) { return row.size() == rows.front().size(); }));

    // Every input is checked before any is copied.
    InputValues inputs;
    Vector<CheckedBatch> batches;
    Vector<ITensorMLFeatureAccessorRef> tensors(rows.size());
    for (const FeatureContainer& feature : rows.front()) {
        const ImmutableString& name = feature.mFeatureName;
        std::ranges::transform(rows, tensors.begin(), [&](const auto& row) { return GetTensor(row, name); });
        inputs.mNames.push_back(name.GetText());
        batches.emplace_back(tensors, GetDescription(descriptions, name));
    }
    for (const CheckedBatch& batch : batches) {
        inputs.mValues.push_back(batch.CopyToORT());
    }
    return inputs;
}

OutputNames GetOutputNames(const Ort::Session& session)
{
    OutputNames names;
    if (session == nullptr) {
        return names;
    }
    for (std::size_t index = 0; index < session.GetOutputCount(); ++index) {
        names.mNames.emplace_back(session.GetOutputNameAllocated(index, Ort::AllocatorWithDefaultOptions()).get());
        names.mTexts.push_back(names.mNames.back().GetText());
    }
    return names;
}

Vector<Ort::Value> RunSession(Ort::Session& session, const Ort::RunOptions& options, const InputValues& inputs,
                              const OutputNames& outputNames)
{
    Vector<Ort::Value> outputs(outputNames.mTexts.size());
    session.Run(options, inputs.mNames.data(), inputs.mValues.data(), inputs.mValues.size(), outputNames.mTexts.data(),
                outputs.data(), outputs.size());
    return outputs;
}

void CopyBorrowedOutputs(Vector<Ort::Value>& outputs, InputValues& inputs)
{
    for (Ort::Value& output : outputs) {
        const unsigned char* const bytes = GetBytes(output);
        if (bytes != nullptr && std::ranges::find(inputs.mValues, bytes, GetBytes) != inputs.mValues.end()) {
            output = CopyTensor(output);
        }
    }
}

FeatureContainerVector WrapOutputs(Vector<Ort::Value> values, const OutputNames& names, OutputReturns& returns)
{
    FeatureContainerVector outputs;
    if (values.size() == names.mNames.size()) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            outputs.push_back({names.mNames[i], ORTTensorWrapper::Create(returns.Share(std::move(values[i])), 0)});
        }
    }
    return outputs;
}

BatchRows SplitBatchedOutputs(Vector<Ort::Value> values, const OutputNames& names, std::size_t rowCount)
{
    BatchRows rows(rowCount);
    if (values.size() == names.mNames.size()) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto value = quvcore::allocator::MakeShared<Ort::Value>(std::move(values[i]));
            for (std::size_t row = 0; row < rowCount; ++row) {
                rows[row].push_back({names.mNames[i], ORTTensorWrapper::Create(value, row)});
            }
        }
    }
    return rows;
}

} // namespace quvml::ort
