#include <quvcore/system/System.h>

#include <quvcore/config/Exceptions.h>
#include <quvcore/debug/Assert.h>
#include <quvcore/string/Conversions.h>

#include <corecrt_startup.h>
#include <windows.h>

#include <cstdlib>
#include <system_error>

namespace quvcore {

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
    const FARPROC address = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription");
    if (const auto setName = reinterpret_cast<HRESULT(WINAPI*)(HANDLE, PCWSTR)>(reinterpret_cast<void*>(address))) {
        setName(GetCurrentThread(), string::UTF16ToWstring(string::UTF8to16(name)).c_str());
    }
}

void system::SetProcessExitHandler(void (*handler)())
{
    PinLibraryOf(reinterpret_cast<const void*>(handler));
    // Unlike `atexit` in a DLL, which waits for the DLL's unloading, these enter the list that `exit` runs before the
    // system ends the other threads. The older C runtime, MinGW's default, has only the second and ignores its result.
#ifdef _UCRT
    _crt_atexit(handler);
#else
    _onexit(reinterpret_cast<_onexit_t>(reinterpret_cast<void*>(handler)));
#endif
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

bool debug::IsDebuggerAttached()
{
    return IsDebuggerPresent() != FALSE;
}

void debug::BreakIntoDebugger()
{
    DebugBreak();
}

} // namespace quvcore
