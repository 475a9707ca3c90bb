#include <quvcore/threads/internal/ThreadRegistry.h>

#include <quvcore/logging/StandardError.h>
#include <quvcore/system/System.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace quvcore::threads {
namespace {

/// Each move of the exit handler holds an entry of the exit list for the rest of the process. A runtime constructs its
/// statics on first use, nearly all of them in the process's first load and first prediction, so the first ends of
/// static construction are where a move counts. These moves serve exits on threads that never entered the library.
constexpr int kMostMovesAfterConstruction = 32;
/// Moves at the ends of the host's threads, for the statics constructed once those above are spent.
constexpr int kMostMovesAtHostThreadEnds = 32;

/// How long an exit, or a thread's end, waits for work that may be waiting for something that only the rest of the
/// exit, or of the end, brings about.
constexpr std::chrono::seconds kPatience(10);

std::atomic<bool> gIsExiting = false;
/// Set once the thread's body has returned: the end of its thread-local objects is then no exit.
thread_local bool tHasLeft = false;
/// How many scopes of static construction the calling thread is in.
thread_local int tConstructionDepth = 0;
/// Set while the calling thread, one of the host's, ends.
thread_local bool tIsEnding = false;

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

    /// While a thread of the host's ends, its end may be an exit, whose handler has to come before whatever is
    /// constructed from now on; so construction waits, unless the exit has begun and the executors are stopping.
    void BeginConstruction()
    {
        if (tConstructionDepth++ > 0) {
            return;
        }
        std::unique_lock lock(mMutex);
        // An ending that is an exit may wait in the host's code for this construction, which must then go ahead.
        if (!mConstructionChanged.wait_for(
                lock, kPatience, [this] { return mEndingHostThreads == (tIsEnding ? 1 : 0) || gIsExiting; })) {
            logging::WriteToStandardError("quvcore: a construction goes ahead while a thread of the host's ends\n");
        }
        ++mRunningConstructions;
    }

    void EndConstruction()
    {
        if (--tConstructionDepth > 0) {
            return;
        }
        const std::lock_guard lock(mMutex);
        --mRunningConstructions;
        ++mEndedConstructions;
        if (mMovesAfterConstruction < kMostMovesAfterConstruction) {
            ++mMovesAfterConstruction;
            MoveExitHandler();
        }
        mConstructionChanged.notify_all();
    }

    /// No construction begins until the thread is known to have ended without `exit`, and what runs finishes now,
    /// before any static object can go. Then only what has been constructed since the last move may need another.
    void OnHostThreadEnding()
    {
        std::unique_lock lock(mMutex);
        tIsEnding = true;
        ++mEndingHostThreads;
        // A construction may wait for something that the ending thread holds, as the host's code runs in some.
        if (!mConstructionChanged.wait_for(
                lock, kPatience, [this] { return mRunningConstructions == (tConstructionDepth > 0 ? 1 : 0); })) {
            logging::WriteToStandardError("quvcore: a thread of the host's ends while statics are still constructed\n");
        }
        if (mEndedConstructions != mEndedAtLastMove && mMovesAtHostThreadEnds < kMostMovesAtHostThreadEnds) {
            ++mMovesAtHostThreadEnds;
            MoveExitHandler();
        }
    }

    void OnHostThreadEndedWithoutExit()
    {
        const std::lock_guard lock(mMutex);
        --mEndingHostThreads;
        mConstructionChanged.notify_all();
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

    /// Under the lock.
    void MoveExitHandler()
    {
        system::MoveExitHandlerPastStatics();
        mEndedAtLastMove = mEndedConstructions;
    }

    void StopAll()
    {
        std::unique_lock lock(mMutex);
        if (gIsExiting.exchange(true)) {
            return;
        }
        mConstructionChanged.notify_all();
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

    std::condition_variable mConstructionChanged;
    int mRunningConstructions = 0;
    int mEndingHostThreads = 0;
    std::uint64_t mEndedConstructions = 0;
    std::uint64_t mEndedAtLastMove = 0;
    int mMovesAfterConstruction = 0;
    int mMovesAtHostThreadEnds = 0;
};

} // namespace

void internal::StartRegisteredThread(const std::shared_ptr<TaskQueue>& queue, Task body)
{
    if (!ThreadRegistry::Get().Start(queue, std::move(body))) {
        queue->Stop();
    }
}

ScopedStaticConstruction::ScopedStaticConstruction(bool mayConstruct) : mIsMarked(mayConstruct)
{
    if (mIsMarked) {
        ThreadRegistry::Get().BeginConstruction();
    }
}

ScopedStaticConstruction::~ScopedStaticConstruction()
{
    if (mIsMarked) {
        ThreadRegistry::Get().EndConstruction();
    }
}

void WatchHostThreadForExit()
{
    system::WatchHostThreadForExit([] { ThreadRegistry::Get().OnHostThreadEnding(); },
                                   [] { ThreadRegistry::Get().OnHostThreadEndedWithoutExit(); });
}

bool IsProcessExiting() noexcept
{
    return gIsExiting.load(std::memory_order_relaxed);
}

} // namespace quvcore::threads
