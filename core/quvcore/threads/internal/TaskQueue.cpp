/*
 * Keeps tasks in a first-in, first-out queue that threads drain by calling `Serve`. One mutex
 * covers the tasks, counts and flags, and is dropped around each task, so pushes go on meanwhile.
 */
#include <quvcore/threads/internal/TaskQueue.h>

#include <quvcore/threads/internal/RunTask.h>
#include <quvcore/threads/internal/Waiting.h>

#include <utility>

namespace quvcore::threads::internal {

bool TaskQueue::Push(Task&& task)
{
    auto lock = Acquire(mMutex);
    if (mIsStopped) {
        return false;
    }
    mTasks.push_back(std::move(task));
    if (mSleepingCount != 0 && !mIsPaused) {
        lock.unlock();
        mWorkArrived.notify_one();
    }
    return true;
}

void TaskQueue::Serve()
{
    auto lock = Acquire(mMutex);
    while (!mIsStopped) {
        if (!HasWork()) {
            ++mSleepingCount;
            mWorkArrived.wait(lock, [this] { return HasWork() || mIsStopped; });
            --mSleepingCount;
        }
        if (!mIsStopped) {
            RunFront(lock);
        }
    }
}

void TaskQueue::RunFront(std::unique_lock<std::mutex>& lock)
{
    Task task = std::move(mTasks.front());
    mTasks.pop_front();
    ++mRunningCount;
    lock.unlock();

    RunTask(task);
    // Destroys what the task captured before the running count falls, so that `WaitUntilIdle` does
    // not return ahead of it.
    task = nullptr;

    Acquire(lock);
    --mRunningCount;
    if (IsIdle()) {
        mBecameIdle.notify_all();
    }
}

void TaskQueue::SetPaused(bool isPaused)
{
    const std::lock_guard lock(mMutex);
    mIsPaused = isPaused;
    if (HasWork()) {
        mWorkArrived.notify_all();
    }
}

void TaskQueue::WaitUntilIdle()
{
    std::unique_lock lock(mMutex);
    // A paused queue with waiting tasks is not idle, so this blocks until they have run after a
    // resume, or are discarded by a stop.
    mBecameIdle.wait(lock, [this] { return IsIdle(); });
}

void TaskQueue::Stop()
{
    // Declared before the lock, and so destroyed after its release.
    allocator::Deque<Task> discarded;
    const std::lock_guard lock(mMutex);
    mIsStopped = true;
    discarded.swap(mTasks);
    mWorkArrived.notify_all();
    mBecameIdle.notify_all();
}

} // namespace quvcore::threads::internal
