#include <quvcore/threads/AsyncThreadedExecutor.h>

#include <quvcore/allocator/MemoryRecycler.h>
#include <quvcore/system/System.h>
#include <quvcore/threads/internal/RunTask.h>
#include <quvcore/threads/internal/TaskQueue.h>
#include <quvcore/threads/internal/ThreadRegistry.h>

#include <algorithm>
#include <utility>

namespace quvcore::threads {
namespace {

/// The threads share only the queue, so the executor can go without waiting for them.
class ThreadedExecutor final : public AsyncThreadedExecutor {
public:
    ~ThreadedExecutor() override { mQueue->Stop(); }

    void StartThread(const std::string& name, const boost::function<void()>& onStart,
                     const boost::function<void()>& onStop)
    {
        internal::StartRegisteredThread(mQueue, [queue = mQueue, name, onStart, onStop] {
            // Tasks allocate often, and a request's blocks are freed on other threads than they were allocated on.
            const allocator::MemoryRecycler::ThreadHand hand;
            system::SetCurrentThreadName(name);
            if (onStart) {
                internal::RunTask(onStart);
            }
            queue->Serve();
            if (onStop) {
                internal::RunTask(onStop);
            }
        });
    }

    bool Post(Task task, int /*priority*/) override { return mQueue->Push(std::move(task)); }
    void WaitUntilIdle() override { mQueue->WaitUntilIdle(); }
    void Pause() override { mQueue->SetPaused(true); }
    void Resume() override { mQueue->SetPaused(false); }

private:
    std::shared_ptr<internal::TaskQueue> mQueue = std::make_shared<internal::TaskQueue>();
};

} // namespace

std::shared_ptr<AsyncThreadedExecutor> CreateAsyncThreadedExecutor(const std::string& name, std::size_t threadCount,
                                                                   ThreadPriority /*priority*/,
                                                                   const boost::function<void()>& onStart,
                                                                   const boost::function<void()>& onStop,
                                                                   const ThreadAttributes& /*attributes*/)
{
    auto executor = std::make_shared<ThreadedExecutor>();
    for (std::size_t i = 0; i < std::max<std::size_t>(threadCount, 1); ++i) {
        executor->StartThread(name, onStart, onStop);
    }
    return executor;
}

} // namespace quvcore::threads
