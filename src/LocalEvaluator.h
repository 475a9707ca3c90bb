#pragma once

#include "BaseMLEvaluator.h"
#include "utility/BatchContainer.h"

#include <quvcore/threads/AsyncThreadedExecutor.h>
#include <quvcore/threads/QueueOnlyOnce.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace quvml {

/// An evaluator that runs its model in this process, on a worker thread of its own.
///
/// `Start` loads the model on the worker, once: a second `Start` is refused and changes nothing. From then on every
/// request triggers the drain task, which works off the queue until it is empty: one request at a time, or in batches
/// if batching was on at `Start` and the batch size is above 1. That choice holds for the evaluator's life; switching
/// batching later moves only the throttling threshold.
///
/// A request whose future was dropped is skipped. Every other request is answered: a failed prediction fails its
/// request, or its whole batch, and so does whatever else fails on the way, such as padding a short batch or reading
/// the model's descriptions. The drain goes on.
///
/// Once the process exits, the drain predicts nothing more: each request that it holds, or that waits, fails with
/// `eModelExecutionTerminated`.
///
/// A running load or drain keeps the evaluator alive, so it may be destroyed on its own worker. Nothing else does:
/// an evaluator dropped before its load has begun is released, and its load never runs.
///
/// A subclass brings the loading and the prediction. They are called on the worker, one at a time, without the lock,
/// and report failure by throwing.
class LocalEvaluator : public BaseMLEvaluator {
public:
    static constexpr Identifier<LocalEvaluator> kId{"57662D59-B110-4B58-8952-EB6EFAC3EC1C"};

    bool Pause() override;
    bool Resume() override;
    void MarkQueueHasPendingFeatures() override;

    /// Also fixes the batch size, from the free video memory. Throws when DXGI is not available.
    void SetModel(InterfaceRef<IMLModel> model) override;
    void SetShouldUseBatching(bool shouldUseBatching) override;
    Future<void> Start() override;

    virtual void LoadModel() = 0;

    /// Whether a short batch waits for more requests and is then padded, rather than going out as it is.
    virtual bool RequiresFullBatches() const = 0;

    virtual utility::FeatureContainerVector Predict(const utility::FeatureContainerVector& inputs,
                                                    const FeatureDescriptions& inputDescriptions,
                                                    const FeatureDescriptions& outputDescriptions) = 0;

    /// One row of outputs for each row of inputs, in their order.
    virtual utility::BatchRows PredictBatched(const utility::BatchRows& rows,
                                              const FeatureDescriptions& inputDescriptions,
                                              const FeatureDescriptions& outputDescriptions) = 0;

    /// Called on the worker whenever a drain run has ended, however it ended, unless the process is exiting. The worker
    /// may stay idle from then on, so this is where a subclass lets go of what it keeps between predictions.
    virtual void OnDrainEnded() {}

protected:
    void* QueryMap(const _GUID& id) override;

    /// Whether the worker predicts in batches of `mBatchSize` rather than one request at a time. `Start` decides it,
    /// so that the loading and the drain agree however the switch moves; before that, it follows the switch.
    bool DrainsInBatches() const;

    /// How long a short batch waits for another request: about as long as a batch takes. On the worker.
    static std::chrono::milliseconds ChooseFillWait(std::uint64_t missingRows);

private:
    enum class DrainMode : std::uint8_t { kUndecided, kSingle, kBatched };

    void OnModelLoaded();
    void QueueExecutor();

    void ProcessQueueThroughModel();
    /// Fails `taken` and every waiting request with `error`. Needs no memory.
    void FailTakenAndQueued(RequestQueue& taken, const std::exception_ptr& error) noexcept;
    utility::FeatureContainerVector PredictAndLog(const utility::FeatureContainerVector& inputs);

    void ProcessQueueThroughModelBatched();
    utility::BatchRows PredictBatch(utility::BatchRows& rows, const FeatureDescriptions& inputDescriptions,
                                    const FeatureDescriptions& outputDescriptions);

    /// Fills `batch` from `pending`, the requests taken earlier, and from the queue. False when there is nothing to do.
    bool FillBatchLoop(std::uint64_t batchSize, utility::BatchContainer& batch, RequestQueue& pending);

    std::shared_ptr<quvcore::threads::AsyncThreadedExecutor> mWorker;
    /// Made once, when the model has loaded, and never replaced.
    std::shared_ptr<quvcore::threads::QueueOnlyOnce> mDrainTask;
    /// `mDrainTask`, published under `mMutex` once it is made, so that a request's queueing reads it without the lock.
    /// A request that joins the queue before then is seen by the check that follows the publication.
    std::atomic<quvcore::threads::QueueOnlyOnce*> mDrainTrigger = nullptr;
    std::atomic<DrainMode> mDrainMode = DrainMode::kUndecided;
};

using LocalEvaluatorRef = InterfaceRef<LocalEvaluator>;

} // namespace quvml
