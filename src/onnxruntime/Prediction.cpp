#include "onnxruntime/Prediction.h"

#include "onnxruntime/ElementTypes.h"
#include "onnxruntime/ORTTensorWrapper.h"
#include "onnxruntime/Refusal.h"
#include "onnxruntime/SessionOptions.h"
#include "onnxruntime/Shapes.h"
#include "onnxruntime/TensorConversion.h"
#include "utility/TensorSizes.h"

#include <quvml/Results.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

namespace quvml::ort {
namespace {

using utility::BatchRows;
using utility::FeatureContainerVector;
using FeatureContainer = IMLEvaluator::FeatureContainer;

using ShapeType = ITensorFeatureDescription::ShapeType;

/// Streams the names of the model's inputs, sorted and separated by commas.
struct InputNamesText {
    const DescriptionMap& mDescriptions;
};

std::ostream& operator<<(std::ostream& stream, const InputNamesText& text)
{
    Vector<std::string_view> names;
    for (const auto& entry : text.mDescriptions) {
        names.emplace_back(entry.first.GetText());
    }
    std::ranges::sort(names);
    const char* separator = "";
    for (const std::string_view name : names) {
        stream << std::exchange(separator, ", ") << name;
    }
    return stream;
}

const SessionFeature& GetDescription(const DescriptionMap& descriptions, const ImmutableString& name)
{
    const auto found = descriptions.find(name);
    if (found == descriptions.end()) {
        Refuse(eBadFeature, "feature \"", name, "\" is not an input of the model, which takes ",
               InputNamesText{descriptions});
    }
    return found->second;
}

/// The feature of `features` named `name` is the only one of that name.
void RequireGivenOnce(const FeatureContainerVector& features, const ImmutableString& name)
{
    const auto count = std::ranges::count(features, name, &FeatureContainer::mFeatureName);
    if (count != 1) {
        Refuse(eBadFeature, "feature \"", name, "\" is given ", count, " times");
    }
}

/// Each feature of a request is an input of the model, and none is there twice.
void RequireDistinctInputs(const FeatureContainerVector& features, const DescriptionMap& descriptions)
{
    for (const FeatureContainer& feature : features) {
        GetDescription(descriptions, feature.mFeatureName);
        RequireGivenOnce(features, feature.mFeatureName);
    }
}

/// Valid while the feature holds its component.
const ITensorMLFeatureAccessor& GetTensor(const FeatureContainer& feature)
{
    const ITensorMLFeatureAccessor* const tensor = feature.mFeature.QueryPart<ITensorMLFeatureAccessor>();
    if (tensor == nullptr) {
        Refuse(eBadFeature, "feature \"", feature.mFeatureName, "\" is not a tensor");
    }
    return *tensor;
}

/// Streams where a refused feature stands: nothing for a request's own, ", in row 3 of the batch" for a batch's.
struct RowText {
    std::optional<std::size_t> mRow;
};

std::ostream& operator<<(std::ostream& stream, const RowText& text)
{
    return text.mRow ? stream << ", in row " << *text.mRow << " of the batch" : stream;
}

/// Refuses a tensor whose shape does not hold its elements or does not fit `wanted`.
void RequireFit(const ImmutableString& name, std::uint64_t count, const ShapeType& given, const ShapeType& wanted,
                RowText where)
{
    const std::uint64_t room = utility::CalculateByteSize(given, 1);
    if (room != count || room == utility::kSaturatedSize) {
        Refuse(eBadFeature, "feature \"", name, "\" holds ", count, " elements, but its shape ", ShapeText{given},
               " has room for ", room, where);
    }
    if (!DoesShapeFit(given, wanted)) {
        Refuse(eBadFeature, "feature \"", name, "\" has shape ", ShapeText{given}, " where the model wants ",
               ShapeText{wanted}, where);
    }
}

/// Streams names in quotes, separated by commas.
struct QuotedNamesText {
    const Vector<std::string_view>& mNames;
};

std::ostream& operator<<(std::ostream& stream, const QuotedNamesText& text)
{
    const char* separator = "";
    for (const std::string_view name : text.mNames) {
        stream << std::exchange(separator, ", ") << '"' << name << '"';
    }
    return stream;
}

/// Refuses features that leave out an input without a default, naming each, sorted. The features are distinct inputs
/// of the model, of which `requiredCount` are required. `subject` says whose they are, with its verb: "the request
/// lacks".
void RequireEveryInput(const FeatureContainerVector& features, std::size_t requiredCount,
                       const DescriptionMap& descriptions, const char* subject)
{
    const auto isRequired = [](const auto& entry) { return entry.second.IsRequired(); };
    if (static_cast<std::size_t>(std::ranges::count_if(descriptions, isRequired)) == requiredCount) {
        return;
    }
    Vector<std::string_view> missing;
    for (const auto& [name, description] : descriptions) {
        if (description.IsRequired() &&
            std::ranges::find(features, name, &FeatureContainer::mFeatureName) == features.end()) {
            missing.push_back(name.GetView());
        }
    }
    std::ranges::sort(missing);
    Refuse(eBadFeature, subject, missing.size() == 1 ? " feature " : " features ", QuotedNamesText{missing},
           ", which the model needs");
}

/// Names in the same order. The row then refuses and accepts what the other does.
bool HasNamesInOrder(const FeatureContainerVector& row, const FeatureContainerVector& other)
{
    return std::ranges::equal(row, other, {}, &FeatureContainer::mFeatureName, &FeatureContainer::mFeatureName);
}

/// The feature of a row under `name`, looked for first where `index` says; null when there is none. The row's names
/// must be distinct.
const FeatureContainer* FindFeature(const FeatureContainerVector& row, std::size_t index, const ImmutableString& name)
{
    if (index < row.size() && row[index].mFeatureName == name) {
        return &row[index];
    }
    const auto found = std::ranges::find(row, name, &FeatureContainer::mFeatureName);
    return found != row.end() ? &*found : nullptr;
}

/// Refuses a value that is no tensor of the library's element types, and returns its type and shape.
ValueShape RequirePresentable(const Ort::Value& value, const ImmutableString& name)
{
    if (!value.IsTensor()) {
        Refuse(eBadFeature, "output \"", name, "\" is not a tensor");
    }
    const Ort::TensorTypeAndShapeInfo info = value.GetTensorTypeAndShapeInfo();
    const ONNXTensorElementDataType type = info.GetElementType();
    if (GetFeatureType(type) == Guid()) {
        Refuse(eBadFeature, "output \"", name, "\" has elements of ONNX type ", static_cast<int>(type),
               ", which the library cannot present");
    }
    return {type, info.GetShape()};
}

/// Refuses a value of this type and shape that does not hold one row for each item of the batch, no more and no less.
/// A value whose leading dimension the model fixes, `fixed` when it is not null, holds none, even when it has as many
/// rows as the batch.
void RequireRowPerItem(const ValueShape& shape, const ImmutableString& name, std::size_t itemCount,
                       const FixedOutput* fixed)
{
    const std::vector<std::int64_t>& dimensions = shape.mDimensions;
    const auto shapeText = [&dimensions] { return ShapeType(dimensions.begin(), dimensions.end()); };
    if (fixed != nullptr && !dimensions.empty()) {
        Refuse(eInferenceFailure, "output \"", name, "\" of shape ", ShapeText{shapeText()}, " has leading dimension ",
               fixed->mFirstDimension, " fixed by the model, not free for the batch: free that dimension, or give it ",
               "the denotation ", kBatchDenotation);
    }
    if (dimensions.size() < 2 && itemCount != 1) {
        Refuse(eInferenceFailure, "output \"", name, "\" of shape ", ShapeText{shapeText()},
               " has no leading dimension for the batch of ", itemCount);
    }
    if (dimensions.size() >= 2 && static_cast<std::uint64_t>(dimensions.front()) != itemCount) {
        Refuse(eInferenceFailure, "output \"", name, "\" of shape ", ShapeText{shapeText()}, " has leading dimension ",
               static_cast<std::uint64_t>(dimensions.front()), " for the batch of ", itemCount);
    }
}

/// The declared shape of the value at `position`, when the run filled kept memory with it, which had that shape; null
/// otherwise. The runtime, or the copy of a borrowed output, may also have put another value in the kept one's place.
const ValueShape* GetFilledShape(const RunOutputs& outputs, const OutputNames& names, std::size_t position)
{
    const bool isFilled = position < outputs.mFilled.size() && outputs.mFilled[position] != nullptr &&
                          outputs.mFilled[position] == static_cast<const OrtValue*>(outputs.mValues[position]);
    if (!isFilled || position >= names.mDeclaredShapes.size()) {
        return nullptr;
    }
    const std::optional<ValueShape>& declared = names.mDeclaredShapes[position];
    return declared.has_value() ? &*declared : nullptr;
}

/// Whether the runtime refused memory that a run gave it for an output, as it does for memory of another shape than the
/// output has. Its message tells, in the runtime's own words, which its releases share.
bool IsRefusedMemory(const Ort::Exception& error)
{
    constexpr std::string_view kText = "OrtValue shape verification failed";
    return std::string_view(error.what()).find(kText) != std::string_view::npos;
}

/// The slot in which `returns` may keep the value at `position` of this shape for a later run, which it then fits.
std::size_t GetReuseSlot(const OutputNames& names, std::size_t position, const ValueShape& shape)
{
    const bool fits = position < names.mDeclaredShapes.size() && names.mDeclaredShapes[position] == shape;
    return fits ? position : OutputReturns::kNoSlot;
}

/// What the session declares for an output, when it gives every dimension as a number.
std::optional<ValueShape> ReadDeclaredShape(const Ort::TypeInfo& type)
{
    if (type.GetONNXType() != ONNX_TYPE_TENSOR) {
        return std::nullopt;
    }
    const auto info = type.GetTensorTypeAndShapeInfo();
    ValueShape shape{info.GetElementType(), info.GetShape()};
    const bool isStatic = std::ranges::all_of(shape.mDimensions, [](std::int64_t dimension) { return dimension >= 0; });
    return isStatic ? std::optional(std::move(shape)) : std::nullopt;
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
    std::size_t requiredCount = 0;
    for (const FeatureContainer& feature : features) {
        const ImmutableString& name = feature.mFeatureName;
        const SessionFeature& input = GetDescription(descriptions, name);
        RequireGivenOnce(features, name);
        const ITensorMLFeatureAccessor& tensor = GetTensor(feature);
        // An element type that the library lacks is the model's fault, whatever the feature.
        const DescribedInput& described = input.GetDescribedInput();
        const std::uint64_t count = tensor.GetCount();
        const ShapeType given = tensor.GetShape();
        RequireFit(name, count, given, described.mShape, {});
        inputs.mNames.push_back(name.GetText());
        inputs.mValues.push_back(ITensorMLFeatureToORT(tensor, described, given));
        requiredCount += input.IsRequired() ? 1 : 0;
    }
    RequireEveryInput(features, requiredCount, descriptions, "the request lacks");
    return inputs;
}

InputValues CreateBatchedInputValues(const BatchRows& rows, const DescriptionMap& descriptions, SpareInputs& spares)
{
    if (rows.empty()) {
        Refuse(eBadFeature, "a batch without rows");
    }
    const FeatureContainerVector& firstRow = rows.front();
    for (std::size_t row = 0; row < rows.size(); ++row) {
        // A row with the first row's names in the first row's order is as sound as the first row.
        if (row == 0 || !HasNamesInOrder(rows[row], firstRow)) {
            RequireDistinctInputs(rows[row], descriptions);
        }
        if (rows[row].size() != firstRow.size()) {
            Refuse(eBadFeature, "rows 0 and ", row, " of the batch hold ", firstRow.size(), " and ", rows[row].size(),
                   " features");
        }
    }

    // Every input is checked before any is copied.
    InputValues inputs;
    Vector<CheckedBatch> batches;
    Vector<const ITensorMLFeatureAccessor*> tensors(rows.size());
    std::size_t requiredCount = 0;
    for (std::size_t input = 0; input < firstRow.size(); ++input) {
        const ImmutableString& name = firstRow[input].mFeatureName;
        const SessionFeature& session = GetDescription(descriptions, name);
        const DescribedInput& described = session.GetDescribedInput();
        requiredCount += session.IsRequired() ? 1 : 0;
        const ShapeType& wanted = described.mShape;
        tensors.front() = &GetTensor(firstRow[input]);
        const std::uint64_t firstCount = tensors.front()->GetCount();
        const ShapeType firstGiven = tensors.front()->GetShape();
        RequireFit(name, firstCount, firstGiven, wanted, {0});
        const ShapeType firstShape = PadShape(firstGiven, wanted.size());
        for (std::size_t row = 1; row < rows.size(); ++row) {
            const FeatureContainer* const feature = FindFeature(rows[row], input, name);
            if (feature == nullptr) {
                Refuse(eBadFeature, "row ", row, " of the batch lacks feature \"", name, "\"");
            }
            tensors[row] = &GetTensor(*feature);
            const std::uint64_t count = tensors[row]->GetCount();
            const ShapeType given = tensors[row]->GetShape();
            // The same count and shape fit as the first row's did.
            if (count == firstCount && given == firstGiven) {
                continue;
            }
            RequireFit(name, count, given, wanted, {row});
            const ShapeType shape = PadShape(given, wanted.size());
            if (shape != firstShape) {
                Refuse(eBadFeature, "feature \"", name, "\" has shape ", ShapeText{shape}, " in row ", row,
                       " of the batch, and ", ShapeText{firstShape}, " in row 0");
            }
        }
        inputs.mNames.push_back(name.GetText());
        batches.emplace_back(tensors, described, firstGiven);
    }
    // Every row holds the first row's names.
    RequireEveryInput(firstRow, requiredCount, descriptions, "the rows of the batch lack");
    spares.resize(batches.size());
    for (std::size_t input = 0; input < batches.size(); ++input) {
        inputs.mValues.push_back(batches[input].CopyToORT(spares[input]));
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
        names.mDeclaredShapes.push_back(ReadDeclaredShape(session.GetOutputTypeInfo(index)));
    }
    return names;
}

RunOutputs TakeKeptOutputs(const OutputNames& outputNames, OutputReturns& returns)
{
    RunOutputs outputs{Vector<Ort::Value>(outputNames.mTexts.size()), {}};
    outputs.mFilled.resize(outputs.mValues.size());
    for (std::size_t position = 0; position < outputs.mValues.size(); ++position) {
        outputs.mValues[position] = returns.TakeKept(position);
        outputs.mFilled[position] = outputs.mValues[position];
    }
    return outputs;
}

void RunSession(Ort::Session& session, const Ort::RunOptions& options, const InputValues& inputs,
                const OutputNames& outputNames, RunOutputs& outputs, OutputReturns& returns)
{
    Vector<Ort::Value>& values = outputs.mValues;
    const auto run = [&] {
        session.Run(options, inputs.mNames.data(), inputs.mValues.data(), inputs.mValues.size(),
                    outputNames.mTexts.data(), values.data(), values.size());
    };
    if (std::ranges::none_of(outputs.mFilled, [](const OrtValue* kept) { return kept != nullptr; })) {
        run();
        return;
    }
    try {
        run();
    } catch (const Ort::Exception& error) {
        if (!IsRefusedMemory(error)) {
            throw;
        }
        for (std::size_t position = 0; position < values.size(); ++position) {
            values[position] = Ort::Value(nullptr);
            outputs.mFilled[position] = nullptr;
        }
        returns.StopKeeping();
        run();
    }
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

void KeepUnborrowedInputs(Vector<Ort::Value>& outputs, InputValues& inputs, SpareInputs& spares)
{
    for (std::size_t input = 0; input < inputs.mValues.size() && input < spares.size(); ++input) {
        const unsigned char* const begin = GetBytes(inputs.mValues[input]);
        const unsigned char* const end = begin + spares[input].GetByteSize();
        const auto isInside = [begin, end](Ort::Value& output) {
            const unsigned char* const bytes = GetBytes(output);
            const std::less<const unsigned char*> before;
            return bytes != nullptr && !before(bytes, begin) && before(bytes, end);
        };
        if (!std::ranges::any_of(outputs, isInside)) {
            spares[input].mValue = std::move(inputs.mValues[input]);
        }
    }
}

FeatureContainerVector WrapOutputs(RunOutputs outputs, const OutputNames& names, OutputReturns& returns)
{
    Vector<Ort::Value>& values = outputs.mValues;
    FeatureContainerVector features;
    if (values.size() == names.mNames.size()) {
        Vector<std::size_t> slots(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            slots[i] = GetFilledShape(outputs, names, i) != nullptr
                           ? i
                           : GetReuseSlot(names, i, RequirePresentable(values[i], names.mNames[i]));
        }
        features.reserve(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            features.push_back(
                {names.mNames[i], ORTTensorWrapper::Create(returns.Share(std::move(values[i]), slots[i]), 0)});
        }
    }
    return features;
}

BatchRows SplitBatchedOutputs(RunOutputs outputs, const OutputNames& names, std::size_t rowCount,
                              OutputReturns& returns)
{
    Vector<Ort::Value>& values = outputs.mValues;
    BatchRows rows(rowCount);
    if (values.size() == names.mNames.size()) {
        Vector<std::size_t> slots(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto fixed = std::ranges::find(names.mWithFixedRows, names.mNames[i], &FixedOutput::mName);
            const ValueShape* const filled = GetFilledShape(outputs, names, i);
            const ValueShape shape = filled != nullptr ? *filled : RequirePresentable(values[i], names.mNames[i]);
            RequireRowPerItem(shape, names.mNames[i], rowCount,
                              fixed != names.mWithFixedRows.end() ? &*fixed : nullptr);
            slots[i] = GetReuseSlot(names, i, shape);
        }
        for (FeatureContainerVector& row : rows) {
            row.reserve(values.size());
        }
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::shared_ptr<Ort::Value> value = returns.Share(std::move(values[i]), slots[i]);
            for (std::size_t row = 0; row < rowCount; ++row) {
                // Each row is there, as the value has been found to hold one for each item: no wrapper needs to ask.
                rows[row].push_back({names.mNames[i], CreateComponent<ORTTensorWrapper>(value, row)});
            }
        }
    }
    return rows;
}

} // namespace quvml::ort
