#pragma once

#include <quvcore/threads/AsyncExecutor.h>
#include <quvcore/threads/internal/TaskQueue.h>

#include <memory>

namespace quvcore::threads::internal {

/// Runs `body`, which serves `queue`, on a new detached thread.
///
/// When the process exits, the queue is stopped and the exit waits for `body` to return, so that no task runs on while
/// the static objects that it uses are destroyed. An exit on this thread itself does the same for the other threads,
/// before any static object goes, and does not wait for its own. After that, this only stops the queue.
void StartRegisteredThread(const std::shared_ptr<TaskQueue>& queue, Task body);

} // namespace quvcore::threads::internal
