#include <quvcore/threads/internal/ThreadRegistry.h>

#include <quvcore/logging/StandardError.h>
#include <quvcore/system/System.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace quvcore::threads {
namespace {

std::atomic<bool> gIsExiting = false;
/// Set once the thread's body has returned: the end of its thread-local objects is then no exit.
thread_local bool tHasLeft = false;

class ThreadRegistry {
public:
    static ThreadRegistry& Get()
    {
        static auto& registry = *new ThreadRegistry;
        return registry;
    }

    bool Start(const std::shared_ptr<internal::TaskQueue>& queue, Task&& body)
    {
        const std::lock_guard lock(mMutex);
        if (gIsExiting) {
            return false;
        }
        std::thread thread([this, body = std::move(body)]() mutable {
            // A task may end the process, and the other threads must stop before any static object goes.
            system::WatchCurrentThreadForExit();
            std::exchange(body, nullptr)();
            Leave();
        });
        const std::thread::id id = thread.get_id();
        thread.detach();
        mQueues.emplace(id, queue);
        return true;
    }

private:
    ThreadRegistry()
    {
        system::SetProcessExitHandler([] {
            if (!tHasLeft) {
                Get().StopAll();
            }
        });
    }

    void Leave()
    {
        tHasLeft = true;
        std::unique_lock lock(mMutex);
        mQueues.erase(std::this_thread::get_id());
        mThreadLeft.notify_all();
        // The end of a thread runs every library's clean-up, which must not race with the end of the process.
        mThreadLeft.wait(lock, [] { return !gIsExiting; });
    }

    void StopAll()
    {
        // A task may be waiting for something that only the rest of the exit brings about.
        constexpr std::chrono::seconds kPatience(10);

        std::unique_lock lock(mMutex);
        if (gIsExiting.exchange(true)) {
            return;
        }
        const auto queues = mQueues;
        mQueues.erase(std::this_thread::get_id());
        lock.unlock();
        for (const auto& [id, queue] : queues) {
            queue->Stop();
        }
        lock.lock();
        if (!mThreadLeft.wait_for(lock, kPatience, [this] { return mQueues.empty(); })) {
            logging::WriteToStandardError("quvcore: the process exits while a task is still running\n");
        }
    }

    std::mutex mMutex;
    std::condition_variable mThreadLeft;
    std::map<std::thread::id, std::shared_ptr<internal::TaskQueue>> mQueues;
};

} // namespace

void internal::StartRegisteredThread(const std::shared_ptr<TaskQueue>& queue, Task body)
{
    if (!ThreadRegistry::Get().Start(queue, std::move(body))) {
        queue->Stop();
    }
}

void StopExecutorsFirstAtExit()
{
    ThreadRegistry::Get();
    system::MoveExitHandlerPastStatics();
}

bool IsProcessExiting() noexcept
{
    return gIsExiting.load(std::memory_order_relaxed);
}

} // namespace quvcore::threads
