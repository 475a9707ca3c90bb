#pragma once

#include <quvcore/async/Exceptions.h>
#include <quvcore/async/Future.h>
#include <quvcore/threads/AsyncExecutor.h>

#include <exception>
#include <optional>
#include <utility>

namespace quvcore::async {
namespace detail {

template <class R>
struct Unwrapped {
    using Type = R;
};

template <class R>
struct Unwrapped<Future<R>> {
    using Type = R;
};

} // namespace detail

/// Runs `function` on `executor` and returns the future of what it returns or throws. If it returns a future, that
/// future's outcome becomes the call's. The future's own continuations run on `resultExecutor`.
///
/// The function is skipped if nobody holds the future when its turn comes. A refusal by the executor fails the future
/// with `ExecutorIsTerminatedException`.
template <class Function>
[[nodiscard]] auto CallAsync(const threads::AsyncExecutorPtr& executor, int priority,
                             threads::AsyncExecutorPtr resultExecutor, Function function)
{
    using R = typename detail::Unwrapped<detail::ResultOf<Function>>::Type;

    auto result = CreateFutureAndPromise<R>(std::move(resultExecutor));
    auto task = [promise = result.promise, function = std::optional(std::move(function))]() mutable {
        if (const auto heldState = promise.GetState()) {
            detail::ContinuationCaller::CallContinuation(promise, nullptr, function);
        }
    };
    if (!threads::CallAsync(executor, std::move(task), priority)) {
        result.promise.SetException(std::make_exception_ptr(ExecutorIsTerminatedException()));
    }
    return std::move(result.future);
}

template <class Function>
[[nodiscard]] auto CallAsync(const threads::AsyncExecutorPtr& executor, threads::AsyncExecutorPtr resultExecutor,
                             Function function)
{
    return async::CallAsync(executor, threads::kDefaultPriority, std::move(resultExecutor), std::move(function));
}

template <class Function>
[[nodiscard]] auto CallAsync(const threads::AsyncExecutorPtr& executor, Function function)
{
    return async::CallAsync(executor, executor, std::move(function));
}

} // namespace quvcore::async
