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

/// How long the exit waits for running tasks, which may run the host's code and so wait for something that only the
/// rest of the exit brings about. A construction of statics runs a runtime's code alone, and is waited for to its end.
constexpr std::chrono::seconds kPatience(10);

/// Each move of the exit handler holds an entry of the exit list for the rest of the process. A runtime constructs its
/// statics on first use, and nearly all of them in its first constructions, so those are where a move counts.
constexpr int kMostMoves = 32;

std::atomic<bool> gIsExiting = false;
std::atomic<int> gRunningConstructions = 0;
std::atomic<int> gMoves = 0;
std::atomic<void (*)()> gEndWorkAtExit = nullptr;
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

    /// The exit may be waiting for the construction that has ended.
    void OnConstructionEnded()
    {
        const std::lock_guard lock(mMutex);
        mChanged.notify_all();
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
        mChanged.notify_all();
        // The end of a thread runs every library's clean-up, which must not race with the end of the process.
        mChanged.wait(lock, [] { return !gIsExiting; });
    }

    void StopAll()
    {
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
        if (const auto endWork = gEndWorkAtExit.load()) {
            endWork();
        }
        lock.lock();
        WaitForRunningTasks(lock);
    }

    /// Until no construction runs and every thread has left, or no construction runs and `kPatience` has passed since
    /// the exit began or a construction last ran.
    void WaitForRunningTasks(std::unique_lock<std::mutex>& lock)
    {
        auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!mQueues.empty() || gRunningConstructions != 0) {
            if (gRunningConstructions != 0) {
                mChanged.wait(lock);
                deadline = std::chrono::steady_clock::now() + kPatience;
            } else if (mChanged.wait_until(lock, deadline) == std::cv_status::timeout && !mQueues.empty() &&
                       gRunningConstructions == 0) {
                logging::WriteToStandardError("quvcore: the process exits while a task is still running\n");
                return;
            }
        }
    }

    /// Guards `mQueues`. Held only to change the map, which allocates, to copy it and to wait on `mChanged`; nothing is
    /// called under it but `std::thread`'s start and the exit's last line to standard error, no other lock is taken,
    /// and above all no exit list of the C library is entered, which may wait for a running exit.
    std::mutex mMutex;
    /// Notified when a thread leaves, and when a construction ends during the exit.
    std::condition_variable mChanged;
    /// The queue that each live thread serves.
    std::map<std::thread::id, std::shared_ptr<internal::TaskQueue>> mQueues;
};

} // namespace

void internal::StartRegisteredThread(const std::shared_ptr<TaskQueue>& queue, Task body)
{
    if (!ThreadRegistry::Get().Start(queue, std::move(body))) {
        queue->Stop();
    }
}

ScopedStaticConstruction::ScopedStaticConstruction(bool mayConstruct)
    : mIsMarked(mayConstruct && system::ExitDestroysLibraryStaticsUnderOtherThreads())
{
    if (mIsMarked) {
        ++gRunningConstructions;
    }
}

ScopedStaticConstruction::~ScopedStaticConstruction()
{
    if (!mIsMarked) {
        return;
    }
    // Under no lock that the exit takes: on some systems the registration waits for an exit that runs the list.
    if (!gIsExiting && gMoves.load(std::memory_order_relaxed) < kMostMoves && gMoves.fetch_add(1) < kMostMoves) {
        system::MoveExitHandlerPastStatics();
    }
    --gRunningConstructions;
    if (gIsExiting) {
        ThreadRegistry::Get().OnConstructionEnded();
    }
}

void SetProcessExitCallback(void (*endWork)())
{
    gEndWorkAtExit = endWork;
}

bool IsProcessExiting() noexcept
{
    return gIsExiting.load(std::memory_order_relaxed);
}

} // namespace quvcore::threads
