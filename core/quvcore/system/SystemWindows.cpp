#include <quvcore/system/System.h>

#include <quvcore/config/Exceptions.h>
#include <quvcore/debug/Assert.h>
#include <quvcore/string/Conversions.h>

#include <corecrt_startup.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <system_error>

namespace quvcore {
namespace {

std::atomic<void (*)()> gExitHandler = nullptr;

/// A function of a system library that is always loaded; null when this Windows lacks it.
template <class Function>
Function* FindSystemFunction(const wchar_t* library, const char* name)
{
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(library), name)));
}

/// After a direct `ExitProcess`, a C runtime may run its exit list when it is detached. The other threads are gone by
/// then, perhaps with locks held, and there is nothing left to wait for.
int CallExitHandler()
{
    const auto isShuttingDown = FindSystemFunction<BOOLEAN NTAPI()>(L"ntdll.dll", "RtlDllShutdownInProgress");
    if (isShuttingDown == nullptr || isShuttingDown() == FALSE) {
        gExitHandler.load()();
    }
    return 0;
}

} // namespace

std::filesystem::path system::GetExecutablePath()
{
    constexpr DWORD kLongestPath = 32768;
    std::wstring path(kLongestPath, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), kLongestPath));
    return path;
}

void system::SetCurrentThreadName(const std::string& name)
{
    // Looked up by name, because Windows 10 did not have it at first.
    const auto setName = FindSystemFunction<HRESULT WINAPI(HANDLE, PCWSTR)>(L"kernel32.dll", "SetThreadDescription");
    if (setName != nullptr) {
        setName(GetCurrentThread(), string::UTF16ToWstring(string::UTF8to16(name)).c_str());
    }
}

void system::SetProcessExitHandler(void (*handler)())
{
    gExitHandler = handler;
    PinLibraryOf(&gExitHandler);
    MoveExitHandlerPastStatics();
}

/// Unlike `atexit` in a DLL, which waits for the DLL's unloading, these enter the list that `exit` runs, last entered
/// first, before the system ends the other threads. It holds the program's statics; those of the DLLs go after it.
/// The older C runtime, MinGW's default, has only the second.
void system::MoveExitHandlerPastStatics()
{
#ifdef _UCRT
    _crt_atexit([] { CallExitHandler(); });
#else
    _onexit(CallExitHandler);
#endif
}

/// `ExitProcess` ends the other threads before it destroys a DLL's statics. And an entry of the exit list made while an
/// exit runs the list would wait for the exit's end.
bool system::ExitDestroysLibraryStaticsUnderOtherThreads()
{
    return false;
}

void system::WatchCurrentThreadForExit()
{
    // Windows has no earlier point than the exit list: it destroys thread-local objects after that.
}

void system::PinLibraryOf(const void* address)
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       static_cast<LPCWSTR>(address), &module);
}

void system::LoadSharedLibrary(const std::filesystem::path& path)
{
    const std::filesystem::path fullPath = (GetExecutablePath().parent_path() / path).make_preferred();
    if (LoadLibraryExW(fullPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH) == nullptr) {
        const std::string reason = std::system_category().message(static_cast<int>(GetLastError()));
        throw config::quv_exception("Cannot load " + fullPath.string() + ": " + reason, config::eFileUnreadable);
    }
}

bool debug::IsDebuggerAttached() noexcept
{
    return IsDebuggerPresent() != FALSE;
}

void debug::BreakIntoDebugger()
{
    DebugBreak();
}

} // namespace quvcore
