#pragma once

#include <quvcore/allocator/STLAllocator.h>
#include <quvcore/config/Export.h>
#include <quvcore/threads/AsyncExecutor.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace quvcore::async {
namespace detail {
class UntypedFutureState;
}

/// Any future, without its type: what waiting and joining take.
using UntypedFuture = std::shared_ptr<detail::UntypedFutureState>;

namespace detail {

/// The part of a future's state that does not depend on the type of its value.
///
/// Futures hold it strongly and promises weakly. It completes once; after that nothing in it changes, so the outcome
/// is read without the mutex. Continuations never run under the mutex.
class QUVCORE_API UntypedFutureState : public std::enable_shared_from_this<UntypedFutureState> {
public:
    /// An empty executor means the default one.
    explicit UntypedFutureState(threads::AsyncExecutorPtr executor);

    /// Runs the continuations of a state that never completed. They find it gone.
    virtual ~UntypedFutureState();

    UntypedFutureState(const UntypedFutureState&) = delete;
    UntypedFutureState& operator=(const UntypedFutureState&) = delete;

    const threads::AsyncExecutorPtr& GetExecutor() const noexcept;
    bool IsReady() const noexcept;
    bool WaitUntil(std::chrono::steady_clock::time_point deadline);

    /// Why `state`, which may be null, has no value to give; null when it has one.
    static std::exception_ptr GetException(const UntypedFutureState* state);

    /// Ignored when `exception` is null or the state is complete.
    void SetException(std::exception_ptr exception);

    /// Runs `continuation` on the thread that completes the state, or here and now if it is complete.
    void AddContinuation(std::function<void()>&& continuation);

    /// Posts `continuation` to `executor` at that moment instead. `continuation` completes `target`, which fails with
    /// the exception when the posting throws, as it does without memory, rather than break with the lost continuation.
    void AddExecutorContinuation(threads::AsyncExecutorPtr&& executor, std::function<void()>&& continuation,
                                 std::weak_ptr<UntypedFutureState> target);

    /// Holds `source` until this state completes or is destroyed.
    void KeepAlive(UntypedFuture source);

    void AddPromise();

    /// Losing the last promise breaks a state that is not complete. That takes no memory: a promise goes in
    /// destructors.
    void RemovePromise() noexcept;

protected:
    std::unique_lock<std::mutex> Lock();

    /// Publishes the outcome that was stored under `lock`, releases it and runs the continuations.
    void Complete(std::unique_lock<std::mutex> lock);

private:
    /// Guards the outcome until it is published, and `mContinuations`. Held to store the outcome, which moves the
    /// value in, to add a continuation, which allocates, and to wait on `mBecameReady`. Continuations run, and are
    /// posted, after it is released; no other lock is taken under it.
    std::mutex mMutex;
    /// Empty for the default executor, which lives as long as the process: holding it would make every state's making
    /// and destruction update one reference count that all threads share.
    threads::AsyncExecutorPtr mExecutor;
    std::atomic<bool> mIsReady = false;
    /// Counted apart from the mutex: promises come and go without completing the state.
    std::atomic<std::uint32_t> mPromiseCount = 0;
    std::exception_ptr mException;
    allocator::Vector<std::function<void()>> mContinuations;
    std::condition_variable mBecameReady;
};

/// What a state stores for a result of type `T`.
template <class T>
using StoredValue = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <class T>
class FutureState final : public UntypedFutureState {
public:
    using UntypedFutureState::UntypedFutureState;

    /// Leaves `value` alone when the state is complete.
    void SetValue(StoredValue<T>&& value)
    {
        auto lock = Lock();
        if (!IsReady()) {
            mValue.emplace(std::move(value));
            Complete(std::move(lock));
        }
    }

    /// The state must have completed with a value.
    // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the callers check first.
    const StoredValue<T>& GetValue() const noexcept { return *mValue; }

private:
    std::optional<StoredValue<T>> mValue;
};

} // namespace detail
} // namespace quvcore::async
