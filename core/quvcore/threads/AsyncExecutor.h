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

/// Marks code that may construct static objects for the executors' tasks, as a runtime does on its first use, so that
/// an exit stops the executors before it destroys them. Any thread; a scope within another one counts as one.
///
/// An exit on the main thread or on an executor's thread stops the executors first of all. So does an exit on a thread
/// that `WatchHostThreadForExit` has watched: its end waits for the running scopes, keeps new ones from beginning until
/// it proves to be no exit, and moves the exit handler past what they constructed. An exit on any other thread stops
/// the executors only after the statics constructed since the last move, those of a running scope among them.
///
/// Each move holds a few bytes until the process ends, so a process makes at most 64: one at the end of each of its
/// first 32 scopes, and up to 32 when a watched thread ends after a scope that no move has followed. Once they are
/// spent, the exits above come first only before the statics constructed up to the last move. A runtime constructs
/// nearly all of its statics in the process's first load and first prediction.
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

/// Watches the calling thread of the host's as `ScopedStaticConstruction` says: its exit stops the executors before any
/// static that a scope has constructed, and its plain end stops nothing, though it may wait for running scopes. For the
/// calls by which a host starts work; cheap once the thread is watched. Does nothing on the main thread, on an
/// executor's, and on Windows, where a thread's end comes after the exit list.
QUVCORE_API void WatchHostThreadForExit();

} // namespace quvcore::threads

namespace quvcore::async {

/// The process-wide executor on which continuations run unless they name another. It has several threads.
QUVCORE_API const threads::AsyncExecutorPtr& GetDefaultExecutor();

} // namespace quvcore::async
