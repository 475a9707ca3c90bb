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

bool system::ExitDestroysLibraryStaticsUnderOtherThreads()
{
    return true;
}

/// `exit` destroys its thread's thread-local objects before any static one. An `atexit` handler alone would come too
/// late for the statics that other libraries construct after it was registered.
void system::WatchCurrentThreadForExit()
{
    struct Watch {
        ~Watch() { CallExitHandler(); }
    };
    thread_local Watch watch;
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
    // A tracer need not be a debugger, and one that passes the signal on must not end the process by it. The mutex
    // guards the disposition from the ignoring to the restoring, so that two breaks at once leave it as it was. Only
    // the signal is raised under it, where a debugger may hold the thread as long as it likes; an assertion may fail
    // under any other lock, so none is taken under this one.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    struct sigaction ignore{};
    struct sigaction previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTRAP, &ignore, &previous);
    std::raise(SIGTRAP);
    sigaction(SIGTRAP, &previous, nullptr);
}

} // namespace quvcore
