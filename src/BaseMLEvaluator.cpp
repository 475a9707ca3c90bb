#include "BaseMLEvaluator.h"

#include <quvml/Results.h>

#include <quvcore/logging/Logging.h>
#include <quvcore/threads/AsyncExecutor.h>

#include <cstddef>
#include <exception>
#include <list>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

namespace quvml {
namespace {

using quvcore::threads::IsProcessExiting;
using utility::FeatureContainerVector;

/// The evaluators that have queued a request and live, for the exit to answer the requests that they hold.
struct LiveEvaluators {
    /// Guards the members below. Taken to add and remove an evaluator, and once at the exit to hold the live ones,
    /// which are then answered without it. Nothing is taken under it. An evaluator's destructor takes it, and so may
    /// an answer given under an evaluator's lock, when it releases the last reference to another evaluator.
    std::mutex mMutex;
    std::list<BaseMLEvaluator::LiveEntry> mEvaluators;
    /// Room for a strong reference to each, made as they join, so that the exit needs no memory to hold them.
    std::vector<std::pair<std::shared_ptr<UnknownBase>, BaseMLEvaluator*>> mHeld;
};

/// Never destroyed: an evaluator may outlive the statics.
LiveEvaluators& GetLiveEvaluators()
{
    static auto& live = *new LiveEvaluators;
    return live;
}

} // namespace

BaseMLEvaluator::BaseMLEvaluator()
    : mNotificationExecutor(quvcore::threads::CreateSubExecutor(quvcore::threads::GetCPUBoundExecutor(), 1))
{}

BaseMLEvaluator::~BaseMLEvaluator()
{
    if (mIsLive) {
        LiveEvaluators& live = GetLiveEvaluators();
        const std::lock_guard lock(live.mMutex);
        live.mEvaluators.erase(mLiveEntry);
    }
    ErrorOutQueue(mQueue);
}

std::exception_ptr BaseMLEvaluator::MakeProcessExitError() noexcept
{
    return quvcore::config::MakeExceptionOrOutOfMemory(
        "quvml::BaseMLEvaluator: the process exits before the request is predicted", eModelExecutionTerminated);
}

void BaseMLEvaluator::AnswerEveryQueueAtExit() noexcept
{
    const std::exception_ptr error = MakeProcessExitError();
    LiveEvaluators& live = GetLiveEvaluators();
    // Answered without the list's lock, each held until then: an answer's continuation, refused now, may hold the last
    // reference to an evaluator, whose destructor takes that lock. One that is being destroyed answers for itself.
    decltype(live.mHeld) held;
    {
        const std::lock_guard lock(live.mMutex);
        held.swap(live.mHeld);
        for (const LiveEntry& entry : live.mEvaluators) {
            if (auto strong = entry.mComponent.lock()) {
                held.emplace_back(std::move(strong), entry.mEvaluator);
            }
        }
    }
    for (const auto& [strong, evaluator] : held) {
        evaluator->AnswerAtExit(error);
    }
}

void BaseMLEvaluator::JoinLiveEvaluators()
{
    LiveEvaluators& live = GetLiveEvaluators();
    const std::lock_guard lock(live.mMutex);
    if (!mIsLive) {
        live.mHeld.reserve(live.mEvaluators.size() + 1);
        // The component's reference is taken now, on a thread that owns it: the exit must not find it through this
        // object, whose destruction may be under way then.
        mLiveEntry = live.mEvaluators.insert(live.mEvaluators.end(), {this, weak_from_this()});
        mIsLive = true;
    }
}

void BaseMLEvaluator::AnswerAtExit(const std::exception_ptr& error) noexcept
{
    FailQueuedFeatures(error);
    // A drain that waits to fill a batch goes on at once.
    mQueueGate.Open();
}

Future<FeatureContainerVector> BaseMLEvaluator::QueueFeatures(FeatureContainerVector&& inputs)
{
    // Its continuations run on the default executor, which the state then holds by no reference of its own.
    auto outputs = quvcore::async::CreateFutureAndPromise<FeatureContainerVector>();
    try {
        if (!mIsLive.load(std::memory_order_relaxed)) {
            JoinLiveEvaluators();
        }
        {
            const ScopedLock lock(mMutex, "quvml::BaseMLEvaluator::QueueFeatures");
            mQueue.emplace_back(std::move(inputs), std::move(outputs.promise));
            mQueueGate.Open();
            NotifyThrottle(lock, IsWithinThreshold());
        }
        MarkQueueHasPendingFeatures();
        // The exit answers what was queued when it began; no drain will take what came after.
        if (IsProcessExiting()) {
            AnswerAtExit(MakeProcessExitError());
        }
    } catch (...) {
        // Only before the request joins the queue. From there on nothing throws: a notice that cannot be posted is
        // logged, and a drain that cannot be posted fails the requests that wait for it.
        outputs.promise.SetException(std::current_exception());
    }
    return std::move(outputs.future);
}

void BaseMLEvaluator::RegisterThrottleFxn(std::weak_ptr<ThrottleFxn> callback)
{
    const ScopedLock lock(mMutex, "quvml::BaseMLEvaluator::RegisterThrottleFxn");
    mThrottleCallbacks.push_back(std::move(callback));
}

void BaseMLEvaluator::SetModel(InterfaceRef<IMLModel> model)
{
    const ScopedLock lock(mMutex, "quvml::BaseMLEvaluator::SetModel");
    if (mModel) {
        throw SetModelException(eModelAlreadySet);
    }
    if (!model) {
        throw SetModelException(eNoModel);
    }
    mModel = std::move(model);
}

RequestQueue BaseMLEvaluator::PopQueuedFeatureRequests()
{
    const ScopedLock lock(mMutex, "quvml::BaseMLEvaluator::PopQueuedFeatureRequests");
    RequestQueue taken;
    if (!mQueue.empty()) {
        mQueueGate.Close();
        taken.swap(mQueue);
    }
    NotifyThrottle(lock, IsWithinThreshold());
    return taken;
}

void BaseMLEvaluator::ClearQueuedFeatures()
{
    RequestQueue taken;
    {
        const ScopedLock lock(mMutex, "quvml::BaseMLEvaluator::ClearQueuedFeatures");
        mQueueGate.Close();
        taken.swap(mQueue);
        NotifyThrottle(lock, IsWithinThreshold());
    }
    ErrorOutQueue(taken);
}

void BaseMLEvaluator::FailQueuedFeatures(const std::exception_ptr& error) noexcept
{
    try {
        // Not a subclass's taking, which may belong to the worker.
        for (const auto& [inputs, promise] : BaseMLEvaluator::PopQueuedFeatureRequests()) {
            promise.SetException(error);
        }
    } catch (...) {
        // Only the requests that were there: one that an answer's continuation queues anew waits for the next drain.
        const ScopedLock lock(mMutex, "quvml::BaseMLEvaluator::FailQueuedFeatures");
        for (std::size_t count = mQueue.size(); count != 0 && !mQueue.empty(); --count) {
            const QueuedFeatureRequest request = std::move(mQueue.front());
            mQueue.pop_front();
            std::get<1>(request).SetException(error);
        }
        if (mQueue.empty()) {
            mQueueGate.Close();
        }
        NotifyThrottle(lock, IsWithinThreshold());
    }
}

bool BaseMLEvaluator::HasQueuedItems()
{
    const ScopedLock lock(mMutex, "quvml::BaseMLEvaluator::HasQueuedItems");
    return !mQueue.empty();
}

void* BaseMLEvaluator::QueryMap(const _GUID& id)
{
    return FindPart<BaseMLEvaluator, IMLEvaluator, IMLEvaluatorPrivate>(this, id);
}

bool BaseMLEvaluator::IsWithinThreshold() const
{
    constexpr std::uint64_t kThresholdInBatches = 8;
    constexpr std::uint64_t kThresholdInRequests = 512;
    return mQueue.size() <= (mUseBatching ? kThresholdInBatches * mBatchSize : kThresholdInRequests);
}

void BaseMLEvaluator::NotifyThrottle(const ScopedLock& /*lock*/, bool isWithinThreshold) noexcept
{
    constexpr const char* kLabel = "quvml::BaseMLEvaluator::NotifyThrottle";

    std::erase_if(mThrottleCallbacks, [](const auto& callback) { return callback.expired(); });
    if (mThrottleCallbacks.empty()) {
        return;
    }
    // The queue has changed already, and its requests must not be lost with the notice.
    try {
        auto notify = [callbacks = mThrottleCallbacks, notice = isWithinThreshold ? kResume : kPause] {
            for (const auto& weakCallback : callbacks) {
                // One callback's failure is its own: the others still hear the notice.
                try {
                    if (const auto callback = weakCallback.lock()) {
                        (*callback)(notice);
                    }
                } catch (...) {
                    quvcore::logging::LogException(std::current_exception(), kLabel);
                }
            }
        };
        mNotificationExecutor->Post(std::move(notify), quvcore::threads::kDefaultPriority);
    } catch (...) {
        quvcore::logging::LogException(std::current_exception(), kLabel);
    }
}

void BaseMLEvaluator::ErrorOutQueue(RequestQueue& requests)
{
    // One exception for all, which a destructor may make without memory.
    const std::exception_ptr error = quvcore::config::MakeExceptionOrOutOfMemory(
        "BaseMLEvaluator::ErrorOutQueue: Model inference queue cleared", eModelExecutionTerminated);
    for (const auto& [inputs, promise] : requests) {
        promise.SetException(error);
    }
    requests.clear();
}

} // namespace quvml
