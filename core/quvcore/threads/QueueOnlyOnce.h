#pragma once

#include <quvcore/config/Export.h>
#include <quvcore/threads/AsyncExecutor.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace quvcore::threads {

/// A task that runs on an executor when it is triggered, and never beside itself.
///
/// Triggers that arrive while a run is waiting merge into that run; those that arrive during a run give one more.
/// Releasing the last reference cancels a waiting run. Any thread.
///
/// Posting a run may fail for memory. A trigger then throws, and leaves no run waiting; the next trigger tries again.
/// The run that a finished one owes follows at once on the same thread instead.
class QUVCORE_API QueueOnlyOnce : public std::enable_shared_from_this<QueueOnlyOnce> {
    struct Key {};

public:
    /// A run is posted with `priority`, or with `repeatPriority` when it follows another at once.
    static std::shared_ptr<QueueOnlyOnce> Create(Task task, AsyncExecutorPtr executor, int priority,
                                                 int repeatPriority);

    QueueOnlyOnce(Key key, Task task, AsyncExecutorPtr executor, int priority, int repeatPriority);

    void Trigger();

private:
    /// False when the executor refuses. Leaves the count of open triggers to the caller.
    bool PostRun(int priority);
    void Run();

    Task mTask;
    AsyncExecutorPtr mExecutor;
    int mPriority;
    int mRepeatPriority;
    /// The triggers that no finished run has answered. While there are any, a run is waiting or under way.
    std::atomic<std::uint64_t> mOpenTriggers = 0;
};

} // namespace quvcore::threads
