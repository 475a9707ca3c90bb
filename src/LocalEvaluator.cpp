#include "LocalEvaluator.h"

#include "VideoMemory.h"
#include "utility/BatchSize.h"
#include "utility/Diagnostics.h"
#include "utility/EvaluatorStatistician.h"
#include "utility/Prefetch.h"

#include <quvml/Results.h>

#include <quvcore/async/CallAsync.h>
#include <quvcore/debug/Assert.h>
#include <quvcore/debug/CodeProfiler.h>
#include <quvcore/threads/AsyncExecutor.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace quvml {
namespace {

using quvcore::threads::IsProcessExiting;
using quvcore::threads::kDefaultPriority;
using std::chrono::milliseconds;
using std::chrono::steady_clock;
using utility::BatchContainer;
using utility::BatchRows;
using utility::FeatureContainerVector;

/// Every evaluator has a thread of its own, so these are the times of one model.
thread_local utility::EvaluatorStatistician gBatchTimes;

std::uint64_t ChooseBatchSize(const InterfaceRef<IMLModel>& model)
{
    constexpr std::uint64_t kVideoMemoryDivisor = 10;

    const std::uint64_t byteBudget = utility::GetAvailableVideoMemory() / kVideoMemoryDivisor;
    const FeatureDescriptions inputDescriptions = model->GetInputFeatureDescriptions();
    if (inputDescriptions.empty()) {
        return 1;
    }
    // The setting can bring the size down to 0, which no session could run.
    return std::max<std::uint64_t>(utility::CalculateOptimalBatchSize(byteBudget, inputDescriptions), 1);
}

/// Drops the taken requests whose hosts have gone, and has the processor fetch the features of the first of the others
/// all at once: the first line of each request's list of features, then of each feature. The hosts' threads wrote them,
/// and were they first read at each request's turn, each of their cache lines would keep the drain waiting in turn.
/// Asking every request in one pass whether its host still waits likewise fetches the counts of their states together.
void PrepareTaken(RequestQueue& taken) noexcept
{
    static_assert(std::is_nothrow_move_assignable_v<QueuedFeatureRequest>, "dropping a request throws nothing");
    std::erase_if(taken, [](const QueuedFeatureRequest& request) { return !std::get<1>(request).IsValid(); });

    // What is fetched for a request far down a long queue would have left the cache again by its turn.
    constexpr std::size_t kMostPrefetched = 32;
    const auto end = taken.begin() + static_cast<std::ptrdiff_t>(std::min(taken.size(), kMostPrefetched));
    for (auto request = taken.begin(); request != end; ++request) {
        const FeatureContainerVector& features = std::get<0>(*request);
        utility::Prefetch(features.data(), features.size());
    }
    for (auto request = taken.begin(); request != end; ++request) {
        for (const IMLEvaluator::FeatureContainer& feature : std::get<0>(*request)) {
            utility::Prefetch(feature.mFeature.Get());
        }
    }
}

/// Whether a host still waits for `promise`, as `IsValid` says. If so, the processor fetches the state, which the
/// host's thread made and sleeps on, while the request is predicted. The state is not held meanwhile: a host that drops
/// its future cancels the request, as ever.
bool IsAwaited(const Promise<FeatureContainerVector>& promise) noexcept
{
    const auto state = promise.GetState();
    utility::Prefetch(state.get());
    return state != nullptr;
}

/// The evaluator, unless it has gone while a task of its start was waiting.
LocalEvaluatorRef Revive(const std::weak_ptr<UnknownBase>& weakSelf)
{
    LocalEvaluatorRef self(weakSelf);
    if (!self) {
        throw quvcore::config::quv_exception(
            "quvml::LocalEvaluator::Start: the evaluator was released while it started", eModelExecutionTerminated);
    }
    return self;
}

/// What each request of a batch that failed with `result` gets; null when it has not failed. Without memory for it, the
/// requests fail for memory.
std::exception_ptr MakeBatchError(Result result) noexcept
{
    return quvcore::ResultSucceeded(result)
               ? nullptr
               : quvcore::config::MakeExceptionOrOutOfMemory(
                     "quvml::LocalEvaluator::ProcessQueueThroughModelBatched PredictError", result);
}

/// Each request gets its row of `outputs`, in order, or `error` when the batch has failed. Needs no memory.
/// A promise goes as soon as it is kept, while the worker still has its state at hand: coming back to it after the host
/// has taken the result would fetch the state from the host again.
void AnswerBatch(BatchContainer::Promises& promises, const std::exception_ptr& error, BatchRows outputs) noexcept
{
    for (std::size_t row = 0; row < promises.size(); ++row) {
        const BatchContainer::Promises::value_type promise = std::move(promises[row]);
        if (error) {
            promise.SetException(error);
        } else {
            promise.SetValue(std::move(outputs[row]));
        }
    }
}

} // namespace

void LocalEvaluator::SetModel(InterfaceRef<IMLModel> model)
{
    const std::uint64_t batchSize = ChooseBatchSize(model);
    QUVML_TRACE(kTraceProgress, "Selected batch size for model: " << model->GetName() << " --> " << batchSize);

    const ScopedLock lock(mMutex, "quvml::LocalEvaluator::SetModel");
    BaseMLEvaluator::SetModel(std::move(model));
    mBatchSize = batchSize;
}

void LocalEvaluator::SetShouldUseBatching(bool shouldUseBatching)
{
    const ScopedLock lock(mMutex, "quvml::LocalEvaluator::SetShouldUseBatching");
    mUseBatching = shouldUseBatching;
}

Future<void> LocalEvaluator::Start()
{
    const ScopedLock lock(mMutex, "quvml::LocalEvaluator::Start");
    if (mWorker) {
        return quvcore::async::MakeExceptionalFuture<void>(quvcore::config::quv_exception(
            "quvml::LocalEvaluator::Start: the evaluator has already started", eModelAlreadySet));
    }
    const ImmutableString modelName = mModel->GetName();
    mWorker = quvcore::threads::CreateAsyncThreadedExecutor(std::string(GetEvaluatorName()) + '_' + modelName.GetText(),
                                                            1, quvcore::threads::ThreadPriority::kNormal);
    mDrainMode = mUseBatching && mBatchSize > 1 ? DrainMode::kBatched : DrainMode::kSingle;

    // Both tasks hold the evaluator weakly while they wait: a paused worker would keep its own owner alive for ever,
    // and so would a host that holds on to the returned future. A load that never begins is not reported.
    const Future<void> loaded = quvcore::async::CallAsync(mWorker, [weakSelf = weak_from_this(), modelName] {
        const LocalEvaluatorRef self = Revive(weakSelf);
        try {
            self->LoadModel();
        } catch (...) {
            quvcore::logging::LogException(std::current_exception(),
                                           quvcore::utility::StringValue(quvcore::ToUTF8String("quvml::LoadModel"),
                                                                         quvcore::ToUTF8String(modelName.GetView())));
            throw;
        }
    });
    return loaded.Then(quvcore::async::GetDefaultExecutor(),
                       [weakSelf = weak_from_this()] { Revive(weakSelf)->OnModelLoaded(); });
}

bool LocalEvaluator::DrainsInBatches() const
{
    const DrainMode mode = mDrainMode;
    return mode == DrainMode::kUndecided ? mUseBatching && mBatchSize > 1 : mode == DrainMode::kBatched;
}

void LocalEvaluator::OnModelLoaded()
{
    const ScopedLock lock(mMutex, "quvml::LocalEvaluator::Start::<lambda>::operator ()");
    const auto process = DrainsInBatches() ? &LocalEvaluator::ProcessQueueThroughModelBatched
                                           : &LocalEvaluator::ProcessQueueThroughModel;
    auto drain = [weakSelf = weak_from_this(), process] {
        if (const LocalEvaluatorRef self{weakSelf}) {
            (self.Get()->*process)();
            if (!IsProcessExiting()) {
                self->OnDrainEnded();
            }
        }
    };
    mDrainTask = quvcore::threads::QueueOnlyOnce::Create(std::move(drain), mWorker, kDefaultPriority, kDefaultPriority);
    mDrainTrigger.store(mDrainTask.get(), std::memory_order_release);
    if (HasQueuedItems()) {
        QueueExecutor();
    }
}

bool LocalEvaluator::Pause()
{
    const ScopedLock lock(mMutex, "quvml::LocalEvaluator::Pause");
    if (mWorker) {
        mWorker->Pause();
    }
    return mWorker != nullptr;
}

bool LocalEvaluator::Resume()
{
    const ScopedLock lock(mMutex, "quvml::LocalEvaluator::Resume");
    if (mWorker) {
        mWorker->Resume();
    }
    return mWorker != nullptr;
}

void LocalEvaluator::MarkQueueHasPendingFeatures()
{
    QueueExecutor();
}

void LocalEvaluator::QueueExecutor()
{
    // The task, once made, lives as long as the evaluator, which the caller holds: a plain pointer spares each request
    // two atomic updates of the task's reference count, and the lock.
    quvcore::threads::QueueOnlyOnce* const drainTask = mDrainTrigger.load(std::memory_order_acquire);
    if (drainTask == nullptr) {
        return;
    }
    try {
        drainTask->Trigger();
    } catch (...) {
        // No drain could be posted, and none waits: the requests that would wait for one fail instead.
        const std::exception_ptr error = std::current_exception();
        quvcore::logging::LogException(error, "quvml::LocalEvaluator::QueueExecutor");
        FailQueuedFeatures(error);
    }
}

void* LocalEvaluator::QueryMap(const _GUID& id)
{
    return FindPart<LocalEvaluator, BaseMLEvaluator, IMLEvaluator, IMLEvaluatorPrivate>(this, id);
}

void LocalEvaluator::ProcessQueueThroughModel()
{
    try {
        for (RequestQueue taken = PopQueuedFeatureRequests(); !taken.empty(); taken = PopQueuedFeatureRequests()) {
            PrepareTaken(taken);
            for (; !taken.empty(); taken.pop_front()) {
                if (IsProcessExiting()) {
                    FailTakenAndQueued(taken, MakeProcessExitError());
                    return;
                }
                const auto& [inputs, promise] = taken.front();
                try {
                    if (IsAwaited(promise)) {
                        promise.SetValue(PredictAndLog(inputs));
                    }
                } catch (...) {
                    promise.SetException(std::current_exception());
                }
            }
        }
    } catch (...) {
        // Only a taking can fail out here, before it holds a request: the requests that wait share its failure.
        const std::exception_ptr error = std::current_exception();
        quvcore::logging::LogException(error, kPredictLabel);
        FailQueuedFeatures(error);
    }
}

FeatureContainerVector LocalEvaluator::PredictAndLog(const FeatureContainerVector& inputs)
{
    QUVCORE_PROFILE_SCOPE("quvmachinelearning.LocalEvaluator Predict");
    try {
        const FeatureDescriptions outputDescriptions = mModel->GetOutputFeatureDescriptions();
        const FeatureDescriptions inputDescriptions = mModel->GetInputFeatureDescriptions();
        return Predict(inputs, inputDescriptions, outputDescriptions);
    } catch (...) {
        // A prediction that the exit cuts short is no failure of the request's.
        if (!IsProcessExiting()) {
            quvcore::logging::LogException(std::current_exception(), kPredictLabel);
        }
        throw;
    }
}

void LocalEvaluator::ProcessQueueThroughModelBatched()
{
    FeatureDescriptions inputDescriptions;
    FeatureDescriptions outputDescriptions;
    try {
        inputDescriptions = mModel->GetInputFeatureDescriptions();
        outputDescriptions = mModel->GetOutputFeatureDescriptions();
    } catch (...) {
        // As in the single drain, each waiting request fails with the model's own error.
        const std::exception_ptr error = std::current_exception();
        quvcore::logging::LogException(error, kPredictLabel);
        FailQueuedFeatures(error);
        return;
    }
    const std::uint64_t batchSize = mBatchSize;

    RequestQueue pending;
    // One container and one list of promises serve every batch of the run, which then allocates neither.
    std::optional<BatchContainer> batch;
    BatchContainer::Promises promises;
    for (;;) {
        if (IsProcessExiting()) {
            FailTakenAndQueued(pending, MakeProcessExitError());
            return;
        }
        bool hasBatch = true;
        bool hasOutputs = false;
        BatchRows outputs;
        // Filling, padding and predicting fail the requests taken for the batch, whatever is raised.
        const Result caught = CallAndCatch(kPredictLabel, [&] {
            if (!batch) {
                batch.emplace(batchSize, inputDescriptions);
                promises.reserve(batchSize);
            }
            hasBatch = FillBatchLoop(batchSize, *batch, pending);
            if (hasBatch && !IsProcessExiting()) {
                try {
                    outputs = PredictBatch(batch->GetBatchedFeatures(), inputDescriptions, outputDescriptions);
                    hasOutputs = true;
                } catch (...) {
                    // A prediction that the exit cuts short is no failure of the batch's.
                    if (!IsProcessExiting()) {
                        throw;
                    }
                }
            }
            return quvcore::kSuccess;
        });
        if (!hasBatch) {
            return;
        }
        // The batch is ready for the next one, and its promises are in `promises`.
        const auto takePromises = [&] {
            if (batch) {
                promises.swap(batch->GetBatchedPromises());
                batch->Clear();
            }
        };
        if (!hasOutputs && IsProcessExiting()) {
            takePromises();
            const std::exception_ptr error = MakeProcessExitError();
            AnswerBatch(promises, error, {});
            promises.clear();
            FailTakenAndQueued(pending, error);
            return;
        }
        // An exception fails the batch even when the code that it carries is not one of failure.
        const Result result =
            hasOutputs || !quvcore::ResultSucceeded(caught) ? caught : quvcore::config::eGenericFailure;
        if (batch && !quvcore::ResultSucceeded(result)) {
            batch->ReportDummyRowsOfFailure(kPredictLabel);
        }
        QUVCORE_ASSERT(quvcore::ResultSucceeded(result), "quvml::LocalEvaluator::ProcessQueueThroughModelBatched",
                       "PredictBatched has a non-zero result code");
        takePromises();

        // From here on nothing needs memory, so that every request taken is answered, whatever has run out.
        const std::exception_ptr error = MakeBatchError(result);
        // A failure before the batch took a request would come again: the requests taken or waiting share it, and the
        // run ends.
        const bool isStuck = error && promises.empty();
        AnswerBatch(promises, error, std::move(outputs));
        promises.clear();
        if (isStuck) {
            FailTakenAndQueued(pending, error);
            return;
        }
    }
}

void LocalEvaluator::FailTakenAndQueued(RequestQueue& taken, const std::exception_ptr& error) noexcept
{
    for (const auto& [inputs, promise] : taken) {
        promise.SetException(error);
    }
    taken.clear();
    FailQueuedFeatures(error);
}

/// One row of outputs for each row, or a throw.
BatchRows LocalEvaluator::PredictBatch(BatchRows& rows, const FeatureDescriptions& inputDescriptions,
                                       const FeatureDescriptions& outputDescriptions)
{
    BatchRows outputs = [&] {
        const utility::ScopedTimer timer(gBatchTimes);
        QUVCORE_PROFILE_SCOPE("quvmachinelearning.LocalEvaluator PredictBatched");
        return PredictBatched(rows, inputDescriptions, outputDescriptions);
    }();
    if (outputs.size() != rows.size()) {
        throw quvcore::config::quv_exception("PredictBatched gave " + std::to_string(outputs.size()) +
                                                 " rows of outputs for a batch of " + std::to_string(rows.size()),
                                             eInferenceFailure);
    }
    return outputs;
}

milliseconds LocalEvaluator::ChooseFillWait(std::uint64_t missingRows)
{
    constexpr milliseconds kWaitPerMissingRow(250);
    constexpr milliseconds kLongestWait(1500);

    const milliseconds untimedWait = kWaitPerMissingRow * static_cast<milliseconds::rep>(missingRows);
    return std::min(gBatchTimes.GetExpectedBatchInferenceTime(untimedWait), kLongestWait);
}

bool LocalEvaluator::FillBatchLoop(std::uint64_t batchSize, BatchContainer& batch, RequestQueue& pending)
{
    const auto start = steady_clock::now();

    const auto fillAndWantMore = [&] {
        QUVCORE_PROFILE_SCOPE("quvmachinelearning.LocalEvaluator FillBatchLoop");
        if (pending.empty()) {
            pending = PopQueuedFeatureRequests();
        }
        const bool hasRoom =
            batch.FillBatchFromContainer(pending, [](auto& request) -> auto&& { return std::move(request); });
        return !batch.IsEmpty() && RequiresFullBatches() && hasRoom;
    };
    // Each new row starts a new wait. A request that nobody waits for takes no row and leaves the wait as it was, so
    // that a host that keeps abandoning requests cannot hold back the rows already taken.
    std::uint64_t rowsAtWait = 0;
    steady_clock::time_point waitEnd;
    while (fillAndWantMore() && !IsProcessExiting()) {
        if (batch.Size() != rowsAtWait) {
            rowsAtWait = batch.Size();
            waitEnd = steady_clock::now() + ChooseFillWait(batchSize - rowsAtWait);
        }
        if (!mQueueGate.PassThroughUntil(waitEnd)) {
            break;
        }
    }
    if (batch.IsEmpty()) {
        return false;
    }

    const std::uint64_t dummyCount = RequiresFullBatches() ? batch.FinalizeBatch() : 0;
    QUVML_TRACE(kTraceProgress, "Filled batch of size "
                                    << batch.Size() << " in "
                                    << std::chrono::duration_cast<milliseconds>(steady_clock::now() - start).count()
                                    << "ms with " << dummyCount << " dummy features");
    return true;
}

} // namespace quvml
