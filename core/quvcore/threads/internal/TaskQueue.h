#pragma once

#include <quvcore/allocator/STLAllocator.h>
#include <quvcore/threads/AsyncExecutor.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace quvcore::threads::internal {

/// The tasks of a threaded executor, and the loop in which its threads serve them.
///
/// A thread that has run out of work sleeps at once, so that an idle executor takes no processor time. A push wakes one
/// sleeping thread, and nobody while all threads are busy.
class TaskQueue {
public:
    /// Leaves `task` alone and returns false when the queue is stopped.
    bool Push(Task&& task);

    /// Runs tasks on the calling thread until the queue is stopped.
    void Serve();

    void SetPaused(bool isPaused);
    void WaitUntilIdle();

    /// Discards the waiting tasks and refuses further ones. Does not wait for those that are running.
    void Stop();

private:
    void RunFront(std::unique_lock<std::mutex>& lock);

    bool HasWork() const { return !mIsPaused && !mTasks.empty(); }
    bool IsIdle() const { return mRunningCount == 0 && mTasks.empty(); }

    /// Guards the tasks, the counts and the flags. Held to queue and take a task, which allocates, and to wait on
    /// either condition. Tasks run, and are destroyed, after it is released, those that a stop discards too. Nothing is
    /// called under it, and no other lock is taken.
    std::mutex mMutex;
    std::condition_variable mWorkArrived;
    std::condition_variable mBecameIdle;
    allocator::Deque<Task> mTasks;
    std::size_t mRunningCount = 0;
    bool mIsPaused = false;
    bool mIsStopped = false;
    std::size_t mSleepingCount = 0;
};

} // namespace quvcore::threads::internal
