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
/// and the exit waits for those that are running: for each construction that `ScopedStaticConstruction` marks, as long
/// as it takes, and otherwise ten seconds at most since the last one ended. A long task should look at this and end
/// early.
QUVCORE_API bool IsProcessExiting() noexcept;

/// Has `endWork` called once, on the exiting thread, when the process begins to exit: after the executors refuse new
/// tasks and before the exit waits for the running ones. For answering the work that will now never run, and for
/// ending long work early; it must not wait for a task. One function in a process: a later call replaces it.
QUVCORE_API void SetProcessExitCallback(void (*endWork)());

/// Marks code that may construct static objects for the executors' tasks, as a runtime does on its first use, and that
/// runs no code of the host's. Any thread.
///
/// An exit on the main thread or on an executor's thread stops the executors before any static object goes. An exit on
/// another thread does so before the statics constructed up to the end of the last such scope, though not before those
/// that a running scope constructs: a user of such a runtime makes it construct its statics early. Each end moves the
/// exit handler that far, which holds a few bytes until the process ends, so only the first 32 ends of a process move
/// it. Where an exit destroys a library's statics only after the other threads have ended (Windows), a scope marks
/// nothing.
class QUVCORE_API ScopedStaticConstruction {
public:
    /// Marks nothing when `mayConstruct` is false.
    explicit ScopedStaticConstruction(bool mayConstruct = true);
    ~ScopedStaticConstruction();

    ScopedStaticConstruction(const ScopedStaticConstruction&) = delete;
    ScopedStaticConstruction& operator=(const ScopedStaticConstruction&) = delete;

private:
    bool mIsMarked;
};

} // namespace quvcore::threads

namespace quvcore::async {

/// The process-wide executor on which continuations run unless they name another. It has several threads.
QUVCORE_API const threads::AsyncExecutorPtr& GetDefaultExecutor();

} // namespace quvcore::async
