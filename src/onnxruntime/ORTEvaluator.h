#pragma once

#include "LocalEvaluator.h"
#include "onnxruntime/Prediction.h"
#include "onnxruntime/SessionOptions.h"

#include <quvml/IMLEvaluatorMetadata.h>

#include <onnxruntime_cxx_api.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quvml::ort {

/// Runs one ONNX model in one ONNX Runtime session: through DirectML when the model allows the GPU and a session can
/// be made there, and on the CPU otherwise.
///
/// The session's batch dimension is fixed when it is made, to the batch size or to 1, so batches must be full. Only
/// `LoadModel` writes the session, the descriptions and the output names; afterwards the worker and the host read them
/// without a lock. A load that fails after the session was made leaves an evaluator that refuses every prediction.
class ORTEvaluator final : public LocalEvaluator, public IMLEvaluatorMetadata {
public:
    static constexpr Identifier<ORTEvaluator> kId{"D3C07A50-1570-400C-BEF5-48C7F716BFCA"};

    /// The creator that the class factory calls.
    static void CreateInstance(InterfaceRef<UnknownBase>& instance);

    ~ORTEvaluator() override;

    std::int32_t ReservedOperation() override { return 0; }
    InterfaceRef<UnknownBase> GetInstanceRef() override { return GetSharedFromThis(); }
    const char* GetEvaluatorName() const override { return "ORT"; }

    /// Only on the worker: finding the queue empty tells `OutputReturns` that it goes idle.
    RequestQueue PopQueuedFeatureRequests() override;
    void OnDrainEnded() override;

    /// Throws `SetModelException` with `eNoModel` when there are no ONNX bytes or a session exists already, and
    /// `Ort::Exception` when the CPU session cannot be made; when that is for memory, an exception with
    /// `eBadAllocException` and the runtime's message instead, as a prediction does. Once the session is made, logs
    /// what `ReportInputs` finds.
    void LoadModel() override;
    bool RequiresFullBatches() const override { return true; }

    /// The features are matched to the session's own descriptions by name; the lists passed in are not read. Memory
    /// that runs out inside the runtime, in its arena or elsewhere, fails with `eBadAllocException` and the runtime's
    /// message, as memory that runs out in the library does.
    utility::FeatureContainerVector Predict(const utility::FeatureContainerVector& inputs, const FeatureDescriptions&,
                                            const FeatureDescriptions&) override;
    utility::BatchRows PredictBatched(const utility::BatchRows& rows, const FeatureDescriptions&,
                                      const FeatureDescriptions&) override;

    Metadata GetMetadata() const override;
    ImmutableString LookupMetadata(const ImmutableString& key) const override;
    InterfaceRef<IFeatureDescription> GetInputDescription(const ImmutableString& name) const override;
    InterfaceRef<IFeatureDescription> GetOutputDescription(const ImmutableString& name) const override;

private:
    void* QueryMap(const _GUID& id) override;

    /// An idle worker keeps back no output and no input buffer. On the worker.
    void KeepNothingBack();

    /// The attempt that may fail: false, after logging why, when the caller should fall back to the CPU.
    bool CreateSession(std::int64_t batchSize, Provider provider, const RecycledMemory& model);
    void CreateSessionFromModel(const RecycledMemory& model);

    void ReadInputDescriptions(std::size_t count);
    void ReadOverridableInitializerDescriptions(std::size_t count);
    void ReadOutputDescriptions(std::size_t count);

    void RequireLoaded() const;
    InterfaceRef<IFeatureDescription> FindDescription(const DescriptionMap& descriptions,
                                                      const ImmutableString& name) const;

    Ort::SessionOptions mSessionOptions;
    Ort::Session mSession{nullptr};
    bool mIsProfiling = false;
    DescriptionMap mInputDescriptions{quvcore::allocator::kInitialBucketCount};
    DescriptionMap mOutputDescriptions{quvcore::allocator::kInitialBucketCount};
    /// Every output, in the session's order: each prediction asks for all of them.
    OutputNames mOutputNames;
    /// The worker's own: the last batch's input values, which the next batch fills again when they fit, until the
    /// worker goes idle.
    SpareInputs mSpareInputs;
    OutputReturns mOutputReturns;
    /// Publishes the session and the descriptions to the host's threads.
    std::atomic<bool> mIsLoaded = false;
    /// The worker's own. The runtime constructs further static objects in a session's first prediction.
    bool mHasPredicted = false;
};

} // namespace quvml::ort
