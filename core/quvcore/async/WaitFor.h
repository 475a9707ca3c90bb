#pragma once

#include <quvcore/async/FutureState.h>
#include <quvcore/config/Export.h>

#include <chrono>

namespace quvcore::async {

/// Blocks until `future` is ready (true) or `deadline` has passed (false). An empty future is ready. With `spinFirst`
/// the thread polls for a few microseconds before it sleeps, which pays when the result is about to arrive.
QUVCORE_API bool WaitForUntypedUntil(const UntypedFuture& future, const std::chrono::steady_clock::time_point& deadline,
                                     bool spinFirst);

/// Blocks until `future`, of any type, holds a value or an exception (true) or `timeout` has passed (false).
///
/// Do not wait on a thread that has to produce the result, such as an evaluator's worker.
template <class Rep, class Period>
[[nodiscard]] bool WaitFor(const UntypedFuture& future, const std::chrono::duration<Rep, Period>& timeout)
{
    using Clock = std::chrono::steady_clock;
    // Compared as floating point, in which no duration overflows.
    constexpr std::chrono::duration<double> kForever = std::chrono::years(100);

    auto deadline = Clock::now();
    if (timeout >= kForever) {
        deadline = Clock::time_point::max();
    } else if (timeout > timeout.zero()) {
        deadline += std::chrono::ceil<Clock::duration>(timeout);
    }
    return WaitForUntypedUntil(future, deadline, true);
}

} // namespace quvcore::async
