#pragma once

#include "utility/QueuedFeatureRequest.h"

#include <quvml/IMLEvaluator.h>
#include <quvml/IMLEvaluatorPrivate.h>

#include <quvcore/threads/AsyncThreadedSubExecutor.h>
#include <quvcore/threads/Gate.h>
#include <quvcore/threads/RecursiveMutex.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <list>
#include <memory>

namespace quvml {

using quvcore::threads::ScopedLock;

/// The part of an evaluator that faces the host: the queue of requests, its throttling notices, and the model.
///
/// Any thread may call it. Its lock is held only for bookkeeping, never during a prediction or a callback. A subclass
/// brings the worker: it is told when requests are pending and takes them with `PopQueuedFeatureRequests`.
///
/// While a throttling callback lives, every queueing and every taking posts a notice to a serial executor of its own.
/// A callback that throws is logged there, and the callbacks after it still hear that notice. A notice that finds no
/// memory to be posted is logged and lost, and the queue goes on: the next taking posts the state anew.
///
/// When the process exits, every request that waits then, and every one queued later, fails at once with
/// `eModelExecutionTerminated`.
class BaseMLEvaluator : public IMLEvaluator, public IMLEvaluatorPrivate {
public:
    static constexpr Identifier<BaseMLEvaluator> kId{"486712F8-9192-4231-995E-D321D4A99CF8"};

    /// Fails the requests that are still queued with `eModelExecutionTerminated`.
    ~BaseMLEvaluator() override;

    /// The error of a request that the process's exit ends: `eModelExecutionTerminated`, or, without the memory for it,
    /// the error of memory.
    static std::exception_ptr MakeProcessExitError() noexcept;

    /// For the exit, once the workers take no more tasks: fails every request that waits in a live evaluator, and lets
    /// a drain that waits to fill a batch go on.
    static void AnswerEveryQueueAtExit() noexcept;

    /// A live evaluator, and the component that owns it.
    struct LiveEntry {
        BaseMLEvaluator* mEvaluator;
        std::weak_ptr<UnknownBase> mComponent;
    };

    Future<utility::FeatureContainerVector> QueueFeatures(utility::FeatureContainerVector&& inputs) override;
    void RegisterThrottleFxn(std::weak_ptr<ThrottleFxn> callback) override;

    void SetModel(InterfaceRef<IMLModel> model) override;

    virtual InterfaceRef<UnknownBase> GetInstanceRef() = 0;

    /// Takes every waiting request, oldest first.
    virtual RequestQueue PopQueuedFeatureRequests();

    /// Fails every waiting request with `eModelExecutionTerminated`.
    virtual void ClearQueuedFeatures();

    /// Fails every waiting request with `error`, for whoever cannot get them predicted. Any thread. It needs no memory:
    /// when there is none to take the queue, it answers the requests where they wait, under the lock.
    void FailQueuedFeatures(const std::exception_ptr& error) noexcept;

    /// Called after each request has joined the queue, without the lock. Fails the waiting requests, rather than throw,
    /// when it cannot get them to a worker.
    virtual void MarkQueueHasPendingFeatures() = 0;

    virtual bool HasQueuedItems();

    /// A short name that lives as long as the program.
    virtual const char* GetEvaluatorName() const = 0;

protected:
    BaseMLEvaluator();

    void* QueryMap(const _GUID& id) override;

    /// Set once, under the lock, before a worker exists.
    InterfaceRef<IMLModel> mModel;
    /// Guards the queue, the gate's state, the callbacks and the model; `LocalEvaluator` adds its worker and drain
    /// task. Held for bookkeeping, which allocates and takes the locks of the gate, of the notices' sub-executor and of
    /// the executors that get the load, its continuation and the drain. `Start` also makes futures and starts the
    /// worker's thread under it, and asks the host's model for its name; a refused `SetModel` releases the host's model
    /// under it. Requests are answered under it only without memory, to take them or, after the load, to post the
    /// drain: what that runs, the host's code among it, then runs under it. Never wait under it for another thread. The
    /// live evaluators' lock is taken around it, never under it.
    quvcore::threads::RecursiveMutex mMutex;
    RequestQueue mQueue;
    /// Open exactly while the queue holds a request, and once the process exits, after each of the exit's answers.
    quvcore::threads::Gate mQueueGate;
    Vector<std::weak_ptr<ThrottleFxn>> mThrottleCallbacks;
    std::atomic<bool> mUseBatching = false;
    std::atomic<std::uint64_t> mBatchSize = 1;
    /// Serial, so that the notices arrive in the order of the queue's changes.
    std::shared_ptr<quvcore::threads::AsyncThreadedSubExecutor> mNotificationExecutor;

private:
    /// Lists this evaluator among the live ones, once. Throws when there is no memory for that.
    void JoinLiveEvaluators();
    /// Fails every waiting request with `error`, and opens the gate for good.
    void AnswerAtExit(const std::exception_ptr& error) noexcept;

    /// Set, under the live evaluators' lock, once the evaluator is among them, at its first request.
    std::atomic<bool> mIsLive = false;
    /// This evaluator's place among the live ones.
    std::list<LiveEntry>::iterator mLiveEntry;

    bool IsWithinThreshold() const;
    void NotifyThrottle(const ScopedLock& lock, bool isWithinThreshold) noexcept;
    static void ErrorOutQueue(RequestQueue& requests);
};

} // namespace quvml
