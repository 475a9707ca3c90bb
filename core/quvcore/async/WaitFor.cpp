/*
 * Can poll a future's ready flag before it sleeps on the state.
 */
#include <quvcore/async/WaitFor.h>

#include <quvcore/threads/internal/Waiting.h>

namespace quvcore::async {

bool WaitForUntypedUntil(const UntypedFuture& future, const std::chrono::steady_clock::time_point& deadline,
                         bool spinFirst)
{
    if (!future || (spinFirst && threads::internal::SpinUntil([&] { return future->IsReady(); }, deadline))) {
        return true;
    }
    // The deadline is absolute, so time spent spinning does not lengthen the wait.
    return future->WaitUntil(deadline);
}

} // namespace quvcore::async
