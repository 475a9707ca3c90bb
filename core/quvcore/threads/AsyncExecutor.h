#pragma once

#include <quvcore/config/Export.h>

#include <functional>
#include <memory>

namespace quvcore::threads {

using Task = std::function<void()>;

inline constexpr int kDefaultPriority = 0;

/// Runs tasks on threads other than the poster's. Any thread may post.
///
/// The executors of this library start their tasks in posting order, whatever the priority. They log an exception
/// that leaves a task and carry on. A task that will not run is destroyed while no lock is held.
class QUVCORE_API AsyncExecutor {
public:
    virtual ~AsyncExecutor();

    AsyncExecutor(const AsyncExecutor&) = delete;
    AsyncExecutor& operator=(const AsyncExecutor&) = delete;

    /// True: the task runs once, later, unless the executor is stopped first. False: it was refused and is destroyed.
    virtual bool Post(Task task, int priority) = 0;

    /// Blocks until no task is waiting or running, and those that ran are destroyed. Not from one of its own tasks.
    virtual void WaitUntilIdle() = 0;

protected:
    AsyncExecutor();
};

using AsyncExecutorPtr = std::shared_ptr<AsyncExecutor>;

/// `executor->Post(task, priority)`; an empty executor refuses.
QUVCORE_API bool CallAsync(const AsyncExecutorPtr& executor, Task task, int priority = kDefaultPriority);

/// The process-wide executor for work that does not block: one thread for each processor.
QUVCORE_API const AsyncExecutorPtr& GetCPUBoundExecutor();

/// True once the process has begun to exit. From then on the executors refuse new tasks and start no waiting one,
/// and the exit waits some seconds for those that are running. A long task should look at this and end early.
QUVCORE_API bool IsProcessExiting() noexcept;

/// Has the exit stop the executors before it destroys any static object constructed so far, whichever thread calls
/// `exit`. An exit on the main thread or on an executor's thread stops them first of all anyway; one on another thread
/// reaches them only after the statics constructed since they began, or since the last call of this. Code that
/// constructs statics for their tasks calls it afterwards. Each call holds a few bytes until the process ends, so it is
/// for rare moments, such as the end of a model's loading.
QUVCORE_API void StopExecutorsFirstAtExit();

} // namespace quvcore::threads

namespace quvcore::async {

/// The process-wide executor on which continuations run unless they name another. It has several threads.
QUVCORE_API const threads::AsyncExecutorPtr& GetDefaultExecutor();

} // namespace quvcore::async
