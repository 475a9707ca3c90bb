#include <quvcore/async/FutureState.h>

#include <quvcore/async/Exceptions.h>
#include <quvcore/async/Future.h>
#include <quvcore/logging/Logging.h>
#include <quvcore/threads/internal/Waiting.h>

namespace quvcore::async::detail {
namespace {

/// One for every broken promise: a promise breaks in a destructor, where there may be no memory to make one. Never
/// destroyed, so that promises may still break while the static objects are destroyed at exit.
const std::exception_ptr& GetBrokenPromiseException()
{
    static const auto* const exception = new std::exception_ptr(std::make_exception_ptr(BrokenPromiseException()));
    return *exception;
}

/// While the library loads, when there is memory for it.
[[maybe_unused]] const bool kIsBrokenPromiseExceptionMade = GetBrokenPromiseException() != nullptr;

void CallAll(allocator::Vector<std::function<void()>> continuations) noexcept
{
    for (auto& continuation : continuations) {
        ContinuationCaller::CallFutureContinuation(continuation);
    }
}

/// Counts as one of a state's promises while it lives. Nothing for a state that has gone.
class ScopedPromise {
public:
    explicit ScopedPromise(UntypedFuture state) : mState(std::move(state))
    {
        if (mState) {
            mState->AddPromise();
        }
    }

    ~ScopedPromise()
    {
        if (mState) {
            mState->RemovePromise();
        }
    }

    ScopedPromise(const ScopedPromise&) = delete;
    ScopedPromise& operator=(const ScopedPromise&) = delete;

    void Fail(std::exception_ptr exception) const
    {
        if (mState) {
            mState->SetException(std::move(exception));
        }
    }

private:
    UntypedFuture mState;
};

} // namespace

void ContinuationCaller::CallFutureContinuation(std::function<void()>& continuation) noexcept
{
    try {
        continuation();
    } catch (...) {
        logging::LogException(std::current_exception(),
                              "quvcore::async::detail::ContinuationCaller::CallFutureContinuation");
    }
    continuation = nullptr;
}

UntypedFutureState::UntypedFutureState(threads::AsyncExecutorPtr executor) : mExecutor(std::move(executor))
{
    // Made here rather than at the first continuation, so that a failure to make it fails the making of the state.
    if (!mExecutor) {
        GetDefaultExecutor();
    }
}

UntypedFutureState::~UntypedFutureState()
{
    CallAll(std::move(mContinuations));
}

const threads::AsyncExecutorPtr& UntypedFutureState::GetExecutor() const noexcept
{
    return mExecutor ? mExecutor : GetDefaultExecutor();
}

bool UntypedFutureState::IsReady() const noexcept
{
    return mIsReady.load(std::memory_order_acquire);
}

bool UntypedFutureState::WaitUntil(std::chrono::steady_clock::time_point deadline)
{
    auto lock = Lock();
    return threads::internal::SleepUntil(mBecameReady, lock, deadline, [this] { return IsReady(); });
}

std::exception_ptr UntypedFutureState::GetException(const UntypedFutureState* state)
{
    if (state == nullptr) {
        return std::make_exception_ptr(FutureIsCancelledException());
    }
    if (!state->IsReady()) {
        return std::make_exception_ptr(FutureNotReadyException());
    }
    return state->mException;
}

void UntypedFutureState::SetException(std::exception_ptr exception)
{
    if (!exception) {
        return;
    }
    auto lock = Lock();
    if (!IsReady()) {
        mException = std::move(exception);
        Complete(std::move(lock));
    }
}

void UntypedFutureState::AddContinuation(std::function<void()>&& continuation)
{
    auto lock = Lock();
    if (!IsReady()) {
        mContinuations.push_back(std::move(continuation));
        return;
    }
    lock.unlock();
    std::exchange(continuation, nullptr)();
}

void UntypedFutureState::AddExecutorContinuation(threads::AsyncExecutorPtr&& executor,
                                                 std::function<void()>&& continuation,
                                                 std::weak_ptr<UntypedFutureState> target)
{
    AddContinuation([executor = std::move(executor), continuation = std::move(continuation),
                     weakSelf = weak_from_this(), target = std::move(target)]() mutable {
        // The target counts this as one of its promises while the posting lasts, so that a posting that fails, and
        // destroys the continuation's promise, leaves the target to fail with its exception rather than break.
        const ScopedPromise hold(target.lock());
        try {
            // The task holds the state, so that the continuation still finds the outcome there.
            threads::CallAsync(executor,
                               [continuation = std::move(continuation), self = weakSelf.lock()] { continuation(); });
        } catch (...) {
            hold.Fail(std::current_exception());
        }
    });
}

void UntypedFutureState::KeepAlive(UntypedFuture source)
{
    AddContinuation([source = std::move(source)] {});
}

void UntypedFutureState::AddPromise()
{
    mPromiseCount.fetch_add(1, std::memory_order_relaxed);
}

void UntypedFutureState::RemovePromise() noexcept
{
    // The last promise is the only one that could still complete the state, so nothing races with the break.
    if (mPromiseCount.fetch_sub(1, std::memory_order_acq_rel) == 1 && !IsReady()) {
        SetException(GetBrokenPromiseException());
    }
}

std::unique_lock<std::mutex> UntypedFutureState::Lock()
{
    return threads::internal::Acquire(mMutex);
}

void UntypedFutureState::Complete(std::unique_lock<std::mutex> lock)
{
    auto continuations = std::move(mContinuations);
    mIsReady.store(true, std::memory_order_release);
    lock.unlock();
    mBecameReady.notify_all();
    CallAll(std::move(continuations));
}

} // namespace quvcore::async::detail
