#pragma once

#include <quvcore/config/Export.h>
#include <quvcore/threads/AsyncExecutor.h>

#include <cstddef>
#include <memory>

namespace quvcore::threads {

/// An executor that borrows the threads of a parent and runs at most `width` tasks at a time. With a width of 1, each
/// task has run and is destroyed before the next starts.
///
/// It keeps its parent alive, and refuses a task when it needs a thread and the parent refuses. It holds a borrowed
/// thread until it has no task left, even if the parent is paused meanwhile. Releasing it never blocks, and the tasks
/// that it has accepted still run, unless the parent goes with it.
class QUVCORE_API AsyncThreadedSubExecutor final : public AsyncExecutor {
public:
    /// An empty parent means the default executor, and a width of 0 means 1.
    AsyncThreadedSubExecutor(AsyncExecutorPtr parent, std::size_t width);

    bool Post(Task task, int priority) override;
    void WaitUntilIdle() override;

private:
    struct Backlog;

    AsyncExecutorPtr mParent;
    std::size_t mWidth;
    std::shared_ptr<Backlog> mBacklog;
};

QUVCORE_API std::shared_ptr<AsyncThreadedSubExecutor> CreateSubExecutor(AsyncExecutorPtr parent, std::size_t width);

/// A sub-executor of the default executor that takes as many of its threads as it has tasks.
QUVCORE_API std::shared_ptr<AsyncThreadedSubExecutor> CreateGreedySubExecutor();

} // namespace quvcore::threads
