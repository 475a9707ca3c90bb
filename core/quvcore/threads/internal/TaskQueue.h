#pragma once

#include <quvcore/allocator/STLAllocator.h>
#include <quvcore/threads/AsyncExecutor.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace quvcore::threads::internal {

/// The tasks of a threaded executor, and the loop in which its threads serve them.
///
/// One thread that has run out of work keeps watch for a moment before it sleeps. While it does, and while all threads
/// are busy, a push wakes nobody and so makes no system call.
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
    void KeepWatch(std::unique_lock<std::mutex>& lock);

    bool HasWork() const { return !mIsPaused && !mTasks.empty(); }
    bool IsIdle() const { return mRunningCount == 0 && mTasks.empty(); }

    std::mutex mMutex;
    std::condition_variable mWorkArrived;
    std::condition_variable mBecameIdle;
    allocator::Deque<Task> mTasks;
    std::size_t mRunningCount = 0;
    bool mIsPaused = false;
    bool mIsStopped = false;
    bool mIsWatched = false;
    /// What the watching thread polls, without the mutex.
    std::atomic<bool> mWasPushedTo = false;
};

} // namespace quvcore::threads::internal
