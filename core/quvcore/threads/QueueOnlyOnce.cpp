/*
 * Merges triggers into runs through one atomic count. The trigger that raises it from zero posts a
 * run, which subtracts the triggers it answered and posts a successor if others remain. A refused
 * post resets the count, or no later trigger would post again.
 */
#include <quvcore/threads/QueueOnlyOnce.h>

#include <quvcore/logging/Logging.h>
#include <quvcore/threads/internal/RunTask.h>

#include <exception>
#include <utility>

namespace quvcore::threads {

std::shared_ptr<QueueOnlyOnce> QueueOnlyOnce::Create(Task task, AsyncExecutorPtr executor, int priority,
                                                     int repeatPriority)
{
    return std::make_shared<QueueOnlyOnce>(Key(), std::move(task), std::move(executor), priority, repeatPriority);
}

QueueOnlyOnce::QueueOnlyOnce(Key /*key*/, Task task, AsyncExecutorPtr executor, int priority, int repeatPriority)
    : mTask(std::move(task)), mExecutor(std::move(executor)), mPriority(priority), mRepeatPriority(repeatPriority)
{}

void QueueOnlyOnce::Trigger()
{
    if (mOpenTriggers.fetch_add(1) != 0) {
        return;
    }
    bool isPosted = false;
    try {
        isPosted = PostRun(mPriority);
    } catch (...) {
        mOpenTriggers = 0;
        throw;
    }
    if (!isPosted) {
        // The next trigger tries again.
        mOpenTriggers = 0;
    }
}

bool QueueOnlyOnce::PostRun(int priority)
{
    // Holds the object weakly, so a waiting run does not keep it alive; the locked pointer does
    // while the task runs.
    auto run = [weakSelf = weak_from_this()] {
        if (const auto self = weakSelf.lock()) {
            self->Run();
        }
    };
    return CallAsync(mExecutor, std::move(run), priority);
}

void QueueOnlyOnce::Run()
{
    for (;;) {
        // Read before the task starts: with 1 read and 2 more arriving during the run, the
        // subtraction returns 3, leaves 2, and one further run is posted.
        const std::uint64_t answered = mOpenTriggers;
        internal::RunTask(mTask);
        if (mOpenTriggers.fetch_sub(answered) == answered) {
            return;
        }
        try {
            if (!PostRun(mRepeatPriority)) {
                mOpenTriggers = 0;
            }
            return;
        } catch (...) {
            // The triggers that the next run answers have nobody to try again, so it follows here.
            logging::LogException(std::current_exception(), "quvcore::threads::QueueOnlyOnce::Run");
        }
    }
}

} // namespace quvcore::threads
