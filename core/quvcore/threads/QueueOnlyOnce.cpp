#include <quvcore/threads/QueueOnlyOnce.h>

#include <quvcore/threads/internal/RunTask.h>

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
    if (mOpenTriggers.fetch_add(1) == 0) {
        PostRun(mPriority);
    }
}

void QueueOnlyOnce::PostRun(int priority)
{
    auto run = [weakSelf = weak_from_this()] {
        if (const auto self = weakSelf.lock()) {
            self->Run();
        }
    };
    bool isPosted = false;
    internal::RunTask([&] { isPosted = CallAsync(mExecutor, std::move(run), priority); });
    if (!isPosted) {
        // The next trigger tries again.
        mOpenTriggers = 0;
    }
}

void QueueOnlyOnce::Run()
{
    const std::uint64_t answered = mOpenTriggers;
    internal::RunTask(mTask);
    if (mOpenTriggers.fetch_sub(answered) != answered) {
        PostRun(mRepeatPriority);
    }
}

} // namespace quvcore::threads
