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
    if (mIsWatched) {
        mWasPushedTo.store(true, std::memory_order_relaxed);
    } else if (!mIsPaused) {
        lock.unlock();
        mWorkArrived.notify_one();
    }
    return true;
}

void TaskQueue::Serve()
{
    auto lock = Acquire(mMutex);
    while (!mIsStopped) {
        if (!HasWork() && !mIsWatched) {
            KeepWatch(lock);
        }
        mWorkArrived.wait(lock, [this] { return HasWork() || mIsStopped; });
        if (!mIsStopped) {
            RunFront(lock);
        }
    }
}

void TaskQueue::KeepWatch(std::unique_lock<std::mutex>& lock)
{
    mIsWatched = true;
    mWasPushedTo.store(false, std::memory_order_relaxed);
    lock.unlock();
    SpinUntil([this] { return mWasPushedTo.load(std::memory_order_relaxed); });
    Acquire(lock);
    mIsWatched = false;
}

void TaskQueue::RunFront(std::unique_lock<std::mutex>& lock)
{
    Task task = std::move(mTasks.front());
    mTasks.pop_front();
    ++mRunningCount;
    // Tasks that were pushed during a watch have woken nobody.
    const bool needsHelp = HasWork() && !mIsWatched;
    lock.unlock();

    if (needsHelp) {
        mWorkArrived.notify_one();
    }
    RunTask(task);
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
    mBecameIdle.wait(lock, [this] { return IsIdle(); });
}

void TaskQueue::Stop()
{
    allocator::Deque<Task> discarded;
    const std::lock_guard lock(mMutex);
    mIsStopped = true;
    discarded.swap(mTasks);
    mWorkArrived.notify_all();
    mBecameIdle.notify_all();
}

} // namespace quvcore::threads::internal
