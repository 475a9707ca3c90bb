#pragma once

#include <quvcore/allocator/STLAllocator.h>
#include <quvcore/async/Exceptions.h>
#include <quvcore/async/FutureState.h>
#include <quvcore/async/Promise.h>
#include <quvcore/config/Exceptions.h>
#include <quvcore/config/Export.h>
#include <quvcore/config/Result.h>
#include <quvcore/threads/AsyncExecutor.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace quvcore::async {

/// A result that arrives later: a value of type `T`, or an exception.
///
/// Copies share the result and may be used on any threads. Nothing here blocks; `WaitFor` does. An empty future counts
/// as cancelled.
///
/// Hold on to the future of work that you want done. When every copy is gone, and every future derived from it, the
/// work is cancelled: it is skipped unless it has begun. A continuation that has been posted by then still runs, and
/// a handler of `OnException` receives `FutureIsCancelledException`, so let them own what they use.
template <class T>
class Future {
public:
    using State = detail::FutureState<T>;

    Future() = default;
    explicit Future(std::shared_ptr<State> state) noexcept : mState(std::move(state)) {}

    operator UntypedFuture() const noexcept { return mState; }

    /// True for an empty future too.
    bool IsReady() const noexcept { return !mState || mState->IsReady(); }

    /// Null when there is a value. Otherwise the failure, `FutureNotReadyException` or `FutureIsCancelledException`.
    std::exception_ptr GetException() const { return State::GetException(mState.get()); }

    /// The result code of `GetException()`: `kSuccess` when there is a value.
    Result GetResult() const { return config::ExtractResultFromException(GetException()); }

    /// A copy of the value. Throws `GetException()` when there is none.
    T GetReadyValue() const
    {
        if (auto exception = GetException()) {
            std::rethrow_exception(std::move(exception));
        }
        return static_cast<T>(mState->GetValue());
    }

    /// Where continuations run unless they name an executor. Derived futures inherit it. Empty for an empty future.
    threads::AsyncExecutorPtr GetContinuationExecutor() const { return mState ? mState->GetExecutor() : nullptr; }

    /// Calls `function` with a copy of the value on `executor`, and returns the future of what it returns or throws.
    ///
    /// The call is always posted, even when the value is there already. A failure of this future skips the function and
    /// passes to the returned one; a refusal by the executor breaks that, and a posting that throws, as one without
    /// memory does, fails it with that exception. Throws `FutureIsCancelledException` when this future is empty.
    template <class Function>
    auto Then(threads::AsyncExecutorPtr executor, Function function) const;

    template <class Function>
    auto Then(Function function) const
    {
        return Then(GetContinuationExecutor(), std::move(function));
    }

    /// Calls `handler` with the `std::exception_ptr` of a failure, on the thread that completes this future, or here
    /// and now if it is complete.
    ///
    /// The returned future succeeds when the handler has returned, and is broken when there was nothing to handle.
    /// Throws `FutureIsCancelledException` when this future is empty.
    template <class Handler>
    Future<void> OnException(Handler handler) const;

private:
    /// A pair that inherits the executor, and holds this future's state until it completes.
    template <class R>
    auto Derive() const;

    std::shared_ptr<State> mState;
};

template <class T>
struct FutureAndPromise {
    // In this order, so that an unfulfilled promise is broken while the future still holds the state.
    Future<T> future;   // NOLINT(readability-identifier-naming)
    Promise<T> promise; // NOLINT(readability-identifier-naming)
};

/// A new pending future and its promise. Continuations run on `executor`, or on the default one if that is empty.
template <class T>
FutureAndPromise<T> CreateFutureAndPromise(threads::AsyncExecutorPtr executor = {})
{
    auto state = allocator::MakeShared<detail::FutureState<T>>(std::move(executor));
    Promise<T> promise(state);
    return {Future<T>(std::move(state)), std::move(promise)};
}

template <class T>
Future<T> MakeReadyFuture(T value, threads::AsyncExecutorPtr executor = {})
{
    auto pair = CreateFutureAndPromise<T>(std::move(executor));
    pair.promise.SetValue(std::move(value));
    return std::move(pair.future);
}

template <std::same_as<void> T>
Future<T> MakeReadyFuture(threads::AsyncExecutorPtr executor = {})
{
    auto pair = CreateFutureAndPromise<T>(std::move(executor));
    pair.promise.SetValue();
    return std::move(pair.future);
}

/// A failed future. It holds the message and the code of `exception` as a plain `quv_exception`.
template <class T>
Future<T> MakeExceptionalFuture(const config::quv_exception& exception, threads::AsyncExecutorPtr executor = {})
{
    auto pair = CreateFutureAndPromise<T>(std::move(executor));
    pair.promise.SetException(std::make_exception_ptr(exception));
    return std::move(pair.future);
}

namespace detail {

template <class Function>
auto CallWithValueOf(Function& function)
{
    return std::invoke(function);
}

template <class Function, class T>
auto CallWithValueOf(Function& function, const Future<T>& source)
{
    if constexpr (std::is_void_v<T>) {
        return std::invoke(function);
    } else {
        return std::invoke(function, source.GetReadyValue());
    }
}

template <class Function, class... Source>
using ResultOf = decltype(CallWithValueOf(std::declval<Function&>(), std::declval<Source>()...));

template <class R>
void ForwardFuture(const Promise<R>& promise, const Future<R>& returned);

struct ContinuationCaller {
    /// Calls `continuation`, logs what it throws, and destroys it.
    QUVCORE_API static void CallFutureContinuation(std::function<void()>& continuation) noexcept;

    /// Settles `promise` with `error` if that is set. Otherwise with the outcome of `function`, which receives the
    /// value of `source` if there is one. The function, and whatever it holds, is destroyed first: whoever sees the
    /// outcome may rely on that.
    template <class R, class Function, class... Source>
    static void CallContinuation(const Promise<R>& promise, std::exception_ptr error, std::optional<Function>& function,
                                 const Source&... source)
    {
        using Result = ResultOf<Function, Source...>;
        std::optional<StoredValue<std::remove_cvref_t<Result>>> result;
        try {
            // NOLINTBEGIN(bugprone-unchecked-optional-access): the caller hands a function, which only ends below.
            if (!error) {
                if constexpr (std::is_void_v<Result>) {
                    CallWithValueOf(*function, source...);
                    result.emplace();
                } else {
                    result.emplace(CallWithValueOf(*function, source...));
                }
            }
            // NOLINTEND(bugprone-unchecked-optional-access)
        } catch (...) {
            error = std::current_exception();
        }
        function.reset();
        try {
            if (result) {
                Fulfil(promise, std::move(*result));
                return;
            }
        } catch (...) {
            error = std::current_exception();
        }
        promise.SetException(std::move(error));
    }

private:
    template <class R, class Result>
    static void Fulfil(const Promise<R>& promise, Result&& result)
    {
        if constexpr (std::is_same_v<std::remove_cvref_t<Result>, Future<R>>) {
            ForwardFuture(promise, result);
        } else if constexpr (std::is_void_v<R>) {
            promise.SetValue();
        } else {
            promise.SetValue(std::forward<Result>(result));
        }
    }
};

/// A continuation for `source` that settles `promise` with the outcome of `function`. It holds `source` weakly, since
/// `source` will hold it.
template <class R, class Function, class T>
std::function<void()> MakeThenContinuation(Promise<R> promise, Function function,
                                           std::weak_ptr<FutureState<T>> weakSource)
{
    return [promise = std::move(promise), function = std::optional(std::move(function)),
            weakSource = std::move(weakSource)]() mutable {
        const Future<T> source(weakSource.lock());
        ContinuationCaller::CallContinuation(promise, source.GetException(), function, source);
    };
}

/// Gives `promise` the outcome of `returned`, on the thread that completes that.
template <class R>
void ForwardFuture(const Promise<R>& promise, const Future<R>& returned)
{
    const auto target = promise.GetState();
    if (!target) {
        return;
    }
    const auto source = std::static_pointer_cast<FutureState<R>>(UntypedFuture(returned));
    if (!source) {
        throw FutureIsCancelledException();
    }
    target->KeepAlive(source);
    const auto passOn = [](auto&&... value) { return (std::forward<decltype(value)>(value), ...); };
    source->AddContinuation(MakeThenContinuation(promise, passOn, std::weak_ptr(source)));
}

} // namespace detail

template <class T>
template <class R>
auto Future<T>::Derive() const
{
    if (!mState) {
        throw FutureIsCancelledException();
    }
    auto derived = CreateFutureAndPromise<R>(mState->GetExecutor());
    UntypedFuture(derived.future)->KeepAlive(mState);
    return derived;
}

template <class T>
template <class Function>
auto Future<T>::Then(threads::AsyncExecutorPtr executor, Function function) const
{
    auto derived = Derive<detail::ResultOf<Function, Future>>();
    mState->AddExecutorContinuation(
        std::move(executor),
        detail::MakeThenContinuation(std::move(derived.promise), std::move(function), std::weak_ptr(mState)),
        UntypedFuture(derived.future));
    return std::move(derived.future);
}

template <class T>
template <class Handler>
Future<void> Future<T>::OnException(Handler handler) const
{
    auto derived = Derive<void>();
    mState->AddContinuation([promise = std::move(derived.promise), handler = std::move(handler),
                             weakSource = std::weak_ptr(mState)]() mutable {
        if (const std::exception_ptr error = Future(weakSource.lock()).GetException()) {
            // The handler moves in, so that it goes before the outcome is published, as a `Then` function does.
            auto handle = std::optional([handler = std::move(handler), &error]() mutable { handler(error); });
            detail::ContinuationCaller::CallContinuation(promise, nullptr, handle);
        }
    });
    return std::move(derived.future);
}

} // namespace quvcore::async
