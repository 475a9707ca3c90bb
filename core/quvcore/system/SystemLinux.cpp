#include <quvcore/system/System.h>

#include <quvcore/config/Exceptions.h>
#include <quvcore/debug/Assert.h>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>

namespace quvcore {
namespace {

std::atomic<void (*)()> gExitHandler = nullptr;
std::atomic<pid_t> gHandlersProcess = 0;
/// Set on a thread whose end calls the exit handler itself.
thread_local bool tIsWatched = false;

/// A forked child inherits the handler, but none of the threads that it would wait for.
bool IsHandlersProcess()
{
    return getpid() == gHandlersProcess;
}

void CallExitHandler()
{
    if (const auto handler = gExitHandler.load(); handler != nullptr && IsHandlersProcess()) {
        handler();
    }
}

std::atomic<void (*)()> gHostThreadEndedWithoutExit = nullptr;

/// Has the calling thread call `gHostThreadEndedWithoutExit` if it ends without `exit`, through the destructor of a
/// key: `exit` destroys no thread-specific data. False when the system has no key to spare.
bool CallAtEndWithoutExit()
{
    static pthread_key_t key{};
    static const bool hasKey =
        pthread_key_create(&key, [](void* /*value*/) { gHostThreadEndedWithoutExit.load()(); }) == 0;
    return hasKey && pthread_setspecific(key, &gHostThreadEndedWithoutExit) == 0;
}

bool WatchMainThread()
{
    if (gettid() != getpid()) {
        return false;
    }
    system::WatchCurrentThreadForExit();
    return true;
}

[[maybe_unused]] const bool kWasLoadedOnMainThread = WatchMainThread();

} // namespace

std::filesystem::path system::GetExecutablePath()
{
    return std::filesystem::read_symlink("/proc/self/exe");
}

void system::SetCurrentThreadName(const std::string& name)
{
    constexpr std::size_t kLongestName = 15;
    pthread_setname_np(pthread_self(), name.substr(0, kLongestName).c_str());
}

void system::SetProcessExitHandler(void (*handler)())
{
    gHandlersProcess = getpid();
    gExitHandler = handler;
    MoveExitHandlerPastStatics();
}

/// `exit` runs the functions that `atexit` lists, static destructors among them, last listed first.
void system::MoveExitHandlerPastStatics()
{
    std::atexit(CallExitHandler);
}

/// `exit` destroys its thread's thread-local objects before any static one. An `atexit` handler alone would come too
/// late for the statics that other libraries construct after it was registered.
void system::WatchCurrentThreadForExit()
{
    struct Watch {
        ~Watch() { CallExitHandler(); }
    };
    thread_local Watch watch;
    tIsWatched = true;
}

/// A thread that returns destroys its thread-local objects and then its thread-specific data; `exit` destroys the same
/// thread-local objects and then runs the `atexit` list.
void system::WatchHostThreadForExit(void (*ending)(), void (*endedWithoutExit)())
{
    struct Watch {
        Watch(void (*onEnding)(), void (*onEndedWithoutExit)()) : mEnding(onEnding)
        {
            gHostThreadEndedWithoutExit = onEndedWithoutExit;
        }

        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

        ~Watch()
        {
            if (IsHandlersProcess()) {
                mEnding();
                if (!CallAtEndWithoutExit()) {
                    gHostThreadEndedWithoutExit.load()();
                }
            }
        }

        void (*mEnding)();
    };
    if (!tIsWatched) {
        thread_local Watch watch(ending, endedWithoutExit);
    }
}

void system::PinLibraryOf(const void* /*address*/)
{
    // Our libraries are linked with -z nodelete.
}

void system::LoadSharedLibrary(const std::filesystem::path& path)
{
    if (dlopen((GetExecutablePath().parent_path() / path).c_str(), RTLD_NOW) == nullptr) {
        throw config::quv_exception(dlerror(), config::eFileUnreadable); // NOLINT(concurrency-mt-unsafe)
    }
}

bool debug::IsDebuggerAttached() noexcept
{
    try {
        std::ifstream status("/proc/self/status");
        for (std::string word; status >> word;) {
            if (word == "TracerPid:") {
                return status >> word && word != "0";
            }
        }
        return false;
    } catch (...) {
        // Without memory to read the status there is no telling, and a failed assertion is only reported.
        return false;
    }
}

void debug::BreakIntoDebugger()
{
    // A tracer need not be a debugger, and one that passes the signal on must not end the process by it.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTRAP, &ignore, &previous);
    std::raise(SIGTRAP);
    sigaction(SIGTRAP, &previous, nullptr);
}

} // namespace quvcore
