#include "onnxruntime/ORTEvaluator.h"

#include "onnxruntime/CallAndLog.h"
#include "onnxruntime/DeclaredOutputs.h"
#include "onnxruntime/InputReport.h"
#include "onnxruntime/ORTEnvironment.h"
#include "onnxruntime/ORTTensorDescription.h"
#include "onnxruntime/win/DirectMLProvider.h"
#include "utility/Diagnostics.h"

#include <quvml/Results.h>
#include <quvml/graphics/StructuredExceptionGuard.h>

#include <quvcore/debug/CodeProfiler.h>
#include <quvcore/debug/DebugDatabase.h>
#include <quvcore/threads/AsyncExecutor.h>
#include <quvcore/utility/MachineExceptions.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <span>
#include <string_view>
#include <utility>

namespace quvml::ort {
namespace {

using utility::BatchRows;
using utility::FeatureContainerVector;

constexpr const char* kLoadLabel = "quvml::OrtEvaluator::LoadModel";

bool IsProfilingRequested()
{
    return quvcore::debug::DebugDatabase::Instance().GetEntry("VORPA.ORT.ProfileModels") == "true";
}

/// A plain file name, whatever the model is called.
std::filesystem::path MakeProfilePrefix(const ImmutableString& modelName)
{
    constexpr std::u16string_view kReserved = u"/\\<>:\"|?*";

    quvcore::UTF16String name = modelName.ToString();
    std::ranges::replace_if(name, [&](char16_t c) { return c < u' ' || kReserved.find(c) != kReserved.npos; }, u'_');
    return u"profile_" + name;
}

void ReportFallback()
{
    quvcore::logging::LogException(std::current_exception(), kLoadLabel);
    QUVML_TRACE(kTraceFallback, "Falling back to CPU ORT evaluation");
}

/// Adds `count` descriptions that two member functions of the session give by index. A name keeps its first one.
template <class NameReader, class TypeReader>
void ReadDescriptions(const Ort::Session& session, std::size_t count, NameReader readName, TypeReader readType,
                      SessionFeature::Presence presence, DescriptionMap& descriptions)
{
    for (std::size_t index = 0; index < count; ++index) {
        const ImmutableString name((session.*readName)(index, Ort::AllocatorWithDefaultOptions()).get());
        descriptions.try_emplace(name, CreateComponent<ORTTensorDescription>(name, (session.*readType)(index)),
                                 presence);
    }
}

/// Empty without a buffer.
std::span<const unsigned char> GetBytes(const RecycledMemory& model)
{
    return {model.Buffer(), model.Buffer() != nullptr ? model.Size() : 0};
}

/// Whether the runtime says that its memory ran out. The status's code does not tell: such a status has `ORT_FAIL`,
/// `ORT_INVALID_ARGUMENT` or `ORT_RUNTIME_EXCEPTION`, as other failures do. Its message does, with the runtime's own
/// texts: its arena's when the arena has reached its cap or cannot grow, and otherwise the text of `std::bad_alloc`,
/// alone or at the end, in the standard library that the runtime was built with, which differs between its builds.
bool IsOutOfMemory(const Ort::Exception& error)
{
    constexpr std::string_view kArenaTexts[] = {" is smaller than requested bytes of ",
                                                "Failed to allocate memory for requested buffer of size "};
    constexpr std::string_view kBadAllocTexts[] = {"std::bad_alloc", "bad allocation"};

    const std::string_view message = error.what();
    return std::ranges::any_of(kArenaTexts,
                               [&](std::string_view text) { return message.find(text) != message.npos; }) ||
           std::ranges::any_of(kBadAllocTexts, [&](std::string_view text) { return message.ends_with(text); });
}

/// Called in a handler of `Ort::Exception`. Memory that ran out inside the runtime goes on with `eBadAllocException`
/// and the runtime's message, which fails a request for memory as the library's own allocations do. Anything else goes
/// on as it is.
[[noreturn]] void RethrowOutOfMemoryAsBadAlloc(const Ort::Exception& error)
{
    if (IsOutOfMemory(error)) {
        std::rethrow_exception(
            quvcore::config::MakeExceptionOrOutOfMemory(error.what(), quvcore::config::eBadAllocException));
    }
    throw;
}

/// Called in a handler of `Ort::Exception` from a run: one that the exit has cut short fails with the exit's error, and
/// any other as `RethrowOutOfMemoryAsBadAlloc` says.
[[noreturn]] void RethrowRunFailure(const Ort::Exception& error)
{
    if (quvcore::threads::IsProcessExiting()) {
        std::rethrow_exception(BaseMLEvaluator::MakeProcessExitError());
    }
    RethrowOutOfMemoryAsBadAlloc(error);
}

ImmutableString LookUp(const Ort::ModelMetadata& metadata, const char* key)
{
    return metadata.LookupCustomMetadataMapAllocated(key, Ort::AllocatorWithDefaultOptions()).get();
}

} // namespace

void ORTEvaluator::CreateInstance(InterfaceRef<UnknownBase>& instance)
{
    instance = CreateComponent<ORTEvaluator>();
}

ORTEvaluator::~ORTEvaluator()
{
    mOutputReturns.Close();
    if (mIsProfiling && mSession != nullptr) {
        CallAndLog("ORTEvaluator::~ORTEvaluator",
                   [this] { mSession.EndProfilingAllocated(Ort::AllocatorWithDefaultOptions()); });
    }
}

void* ORTEvaluator::QueryMap(const _GUID& id)
{
    void* const part = FindPart<ORTEvaluator, IMLEvaluatorMetadata>(this, id);
    return part != nullptr ? part : LocalEvaluator::QueryMap(id);
}

RequestQueue ORTEvaluator::PopQueuedFeatureRequests()
{
    RequestQueue taken = LocalEvaluator::PopQueuedFeatureRequests();
    // A batched drain that waits to fill a batch releases what came back when that batch has run, at most one fill
    // wait later.
    if (taken.empty()) {
        KeepNothingBack();
    }
    return taken;
}

void ORTEvaluator::OnDrainEnded()
{
    // A run may end on requests that nobody waits for, without having found the queue empty; the worker is idle all
    // the same.
    KeepNothingBack();
}

void ORTEvaluator::KeepNothingBack()
{
    mOutputReturns.Close();
    mSpareInputs.clear();
}

void ORTEvaluator::LoadModel()
try {
    const InterfaceRef<IONNXMLModelAccessor> accessor(mModel);
    const auto model = accessor && mSession == nullptr ? accessor->GetONNXMLModel() : nullptr;
    if (!model) {
        throw SetModelException(eNoModel);
    }
    const auto batchSize = static_cast<std::int64_t>(DrainsInBatches() ? mBatchSize.load() : 1);

    if (IsProfilingRequested()) {
        mIsProfiling = true;
        mSessionOptions.EnableProfiling(MakeProfilePrefix(mModel->GetName()).c_str());
    }

    // Asked first: the exit waits for the construction below as long as it takes, since it runs no code of the host's.
    const bool triesGPU = accessor->DoesSupportGPUInference();
    {
        // The runtime constructs static objects of its own for the session, and the worker will use them.
        const quvcore::threads::ScopedStaticConstruction construction;
        if (!triesGPU || !CreateSession(batchSize, Provider::kDirectML, *model)) {
            // A provider cannot be taken off the options again. The request for profiling goes with them.
            mSessionOptions = Ort::SessionOptions();
            ConfigureSessionOptions(mSessionOptions, batchSize, Provider::kCPU);
            CreateSessionFromModel(*model);
        }
        mOutputNames = GetOutputNames(mSession);
        mOutputNames.mWithFixedRows = FindOutputsWithFixedFirstDimension(GetBytes(*model));
        ReadInputDescriptions(mSession.GetInputCount());
        ReadOverridableInitializerDescriptions(mSession.GetOverridableInitializerCount());
        ReadOutputDescriptions(mSession.GetOutputCount());
    }
    // The model has loaded, whatever the host's descriptions throw.
    CallAndLog(kLoadLabel,
               [this] { ReportInputs(mModel->GetInputFeatureDescriptions(), mInputDescriptions, kLoadLabel); });
    mIsLoaded = true;
} catch (const Ort::Exception& error) {
    RethrowOutOfMemoryAsBadAlloc(error);
}

bool ORTEvaluator::CreateSession(std::int64_t batchSize, Provider provider, const RecycledMemory& model)
{
    const auto filter = [](std::uint32_t code) {
        return quvcore::utility::exceptions::InternalHiddenFilterWindowsSEHException(
            code, false, "onnxruntime\\ORTEvaluator", __LINE__, "quvml::ort::ORTEvaluator::CreateSession");
    };
    try {
        ConfigureSessionOptions(mSessionOptions, batchSize, provider);
        // Creating the session runs the graphics driver, and a crash in there need not be the host's end.
        const auto machineException = graphics::RunGuarded([&] { CreateSessionFromModel(model); }, filter);
        if (machineException) {
            quvcore::logging::LogMachineException(*machineException, kLoadLabel);
        }
        return !machineException;
    } catch (const Ort::Exception&) {
        ReportFallback();
    } catch (const DMLSetupException&) {
        ReportFallback();
    }
    return false;
}

void ORTEvaluator::CreateSessionFromModel(const RecycledMemory& model)
{
    const std::span<const unsigned char> bytes = GetBytes(model);
    mSession = Ort::Session(GetOrtEnvironment(), bytes.data(), bytes.size(), mSessionOptions);
}

void ORTEvaluator::ReadInputDescriptions(std::size_t count)
{
    ReadDescriptions(mSession, count, &Ort::Session::GetInputNameAllocated, &Ort::Session::GetInputTypeInfo,
                     SessionFeature::Presence::kRequired, mInputDescriptions);
}

void ORTEvaluator::ReadOverridableInitializerDescriptions(std::size_t count)
{
    ReadDescriptions(mSession, count, &Ort::Session::GetOverridableInitializerNameAllocated,
                     &Ort::Session::GetOverridableInitializerTypeInfo, SessionFeature::Presence::kOptional,
                     mInputDescriptions);
}

void ORTEvaluator::ReadOutputDescriptions(std::size_t count)
{
    ReadDescriptions(mSession, count, &Ort::Session::GetOutputNameAllocated, &Ort::Session::GetOutputTypeInfo,
                     SessionFeature::Presence::kOptional, mOutputDescriptions);
}

FeatureContainerVector ORTEvaluator::Predict(const FeatureContainerVector& inputs, const FeatureDescriptions&,
                                             const FeatureDescriptions&)
try {
    RequireLoaded();
    mOutputReturns.PrefetchReturned();
    InputValues inputValues = CreateInputValues(inputs, mInputDescriptions);
    RunOutputs outputs = TakeKeptOutputs(mOutputNames, mOutputReturns);
    {
        QUVCORE_PROFILE_SCOPE("quvmachinelearning.ORTEvaluator Predict");
        // The runtime constructs further statics in a session's first run, which reads none of the host's objects.
        const quvcore::threads::ScopedStaticConstruction firstPrediction(!mHasPredicted);
        RunSession(mSession, GetRunOptions(), inputValues, mOutputNames, outputs, mOutputReturns);
    }
    CopyBorrowedOutputs(outputs.mValues, inputValues);
    FeatureContainerVector features = WrapOutputs(std::move(outputs), mOutputNames, mOutputReturns);
    mHasPredicted = true;
    return features;
} catch (const Ort::Exception& error) {
    RethrowRunFailure(error);
}

BatchRows ORTEvaluator::PredictBatched(const BatchRows& rows, const FeatureDescriptions&, const FeatureDescriptions&)
try {
    RequireLoaded();
    mOutputReturns.PrefetchReturned();
    InputValues inputValues = CreateBatchedInputValues(rows, mInputDescriptions, mSpareInputs);
    RunOutputs outputs = TakeKeptOutputs(mOutputNames, mOutputReturns);
    {
        QUVCORE_PROFILE_SCOPE("quvmachinelearning.ORTEvaluator PredictBatch");
        const quvcore::threads::ScopedStaticConstruction firstPrediction(!mHasPredicted);
        RunSession(mSession, GetRunOptions(), inputValues, mOutputNames, outputs, mOutputReturns);
    }
    KeepUnborrowedInputs(outputs.mValues, inputValues, mSpareInputs);
    BatchRows outputRows = SplitBatchedOutputs(std::move(outputs), mOutputNames, rows.size(), mOutputReturns);
    mHasPredicted = true;
    return outputRows;
} catch (const Ort::Exception& error) {
    RethrowRunFailure(error);
}

void ORTEvaluator::RequireLoaded() const
{
    if (!mIsLoaded) {
        throw PredictException(eNoModel);
    }
}

IMLEvaluatorMetadata::Metadata ORTEvaluator::GetMetadata() const
{
    Metadata entries(quvcore::allocator::kInitialBucketCount);
    if (mIsLoaded) {
        CallAndLog("ORTEvaluator::GetMetdata", [&] {
            const Ort::ModelMetadata metadata = mSession.GetModelMetadata();
            for (const auto& key : metadata.GetCustomMetadataMapKeysAllocated(Ort::AllocatorWithDefaultOptions())) {
                entries.try_emplace(key.get(), LookUp(metadata, key.get()));
            }
        });
    }
    return entries;
}

ImmutableString ORTEvaluator::LookupMetadata(const ImmutableString& key) const
{
    ImmutableString value;
    if (mIsLoaded) {
        CallAndLog("ORTEvaluator::LookupMetadata", [&] { value = LookUp(mSession.GetModelMetadata(), key.GetText()); });
    }
    return value;
}

InterfaceRef<IFeatureDescription> ORTEvaluator::GetInputDescription(const ImmutableString& name) const
{
    return FindDescription(mInputDescriptions, name);
}

InterfaceRef<IFeatureDescription> ORTEvaluator::GetOutputDescription(const ImmutableString& name) const
{
    return FindDescription(mOutputDescriptions, name);
}

InterfaceRef<IFeatureDescription> ORTEvaluator::FindDescription(const DescriptionMap& descriptions,
                                                                const ImmutableString& name) const
{
    if (!mIsLoaded || !descriptions.contains(name)) {
        return {};
    }
    return InterfaceRef<IFeatureDescription>(descriptions.at(name).GetDescription());
}

} // namespace quvml::ort
