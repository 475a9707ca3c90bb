#include <quvcore/threads/AsyncThreadedSubExecutor.h>

#include <quvcore/allocator/STLAllocator.h>
#include <quvcore/threads/internal/RunTask.h>
#include <quvcore/threads/internal/Waiting.h>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <utility>

namespace quvcore::threads {

/// What the runners posted to the parent share. It does not hold the parent, which would then hold itself.
struct AsyncThreadedSubExecutor::Backlog {
    /// Runs tasks until none is left.
    void Run()
    {
        auto lock = internal::Acquire(mMutex);
        while (!mTasks.empty() && !IsProcessExiting()) {
            Task task = std::move(mTasks.front());
            mTasks.pop_front();
            lock.unlock();
            internal::RunTask(task);
            task = nullptr;
            internal::Acquire(lock);
        }
        if (--mRunnerCount == 0) {
            mBecameIdle.notify_all();
        }
    }

    /// Guards `mTasks` and `mRunnerCount`. Held to queue and take a task, which allocates, to wait on `mBecameIdle`,
    /// and to post a runner: the parent's `Post`, and with it the parent's lock, is called under it, and a refused
    /// runner, which holds only this backlog, goes under it. Tasks run, and are destroyed, after it is released.
    std::mutex mMutex;
    std::condition_variable mBecameIdle;
    allocator::Deque<Task> mTasks;
    std::size_t mRunnerCount = 0;
};

AsyncThreadedSubExecutor::AsyncThreadedSubExecutor(AsyncExecutorPtr parent, std::size_t width)
    : mParent(parent ? std::move(parent) : AsyncExecutorPtr(async::GetDefaultExecutor())),
      mWidth(std::max<std::size_t>(width, 1)),
      mBacklog(std::make_shared<Backlog>())
{}

bool AsyncThreadedSubExecutor::Post(Task task, int priority)
{
    if (IsProcessExiting()) {
        return false;
    }
    const auto lock = internal::Acquire(mBacklog->mMutex);
    if (mBacklog->mRunnerCount < mWidth) {
        if (!mParent->Post([backlog = mBacklog] { backlog->Run(); }, priority)) {
            return false;
        }
        ++mBacklog->mRunnerCount;
    }
    mBacklog->mTasks.push_back(std::move(task));
    return true;
}

void AsyncThreadedSubExecutor::WaitUntilIdle()
{
    std::unique_lock lock(mBacklog->mMutex);
    mBacklog->mBecameIdle.wait(lock, [this] { return mBacklog->mRunnerCount == 0 || IsProcessExiting(); });
}

std::shared_ptr<AsyncThreadedSubExecutor> CreateSubExecutor(AsyncExecutorPtr parent, std::size_t width)
{
    return std::make_shared<AsyncThreadedSubExecutor>(std::move(parent), width);
}

std::shared_ptr<AsyncThreadedSubExecutor> CreateGreedySubExecutor()
{
    return CreateSubExecutor(async::GetDefaultExecutor(), std::numeric_limits<std::size_t>::max());
}

} // namespace quvcore::threads
