#include <quvml/graphics/DirectML.h>

#include <filesystem>
#include <string>

namespace quvml::graphics {
namespace {

constexpr wchar_t kFileName[] = L"DirectML.dll";
constexpr DWORD kLongestPath = 32768;

/// The file that this code was loaded from; empty when the system won't tell.
std::filesystem::path OwnModulePath()
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            kFileName, &module)) {
        return {};
    }
    std::wstring path(kLongestPath, L'\0');
    path.resize(GetModuleFileNameW(module, path.data(), kLongestPath));
    return path;
}

/// The default search would include the current folder and the PATH, where anybody may have left a DLL of that name.
HMODULE LoadDirectML()
{
    constexpr DWORD kTrustedFolders = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
    if (std::filesystem::path path = OwnModulePath(); !path.empty()) {
        path.replace_filename(kFileName);
        if (HMODULE module =
                LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | kTrustedFolders)) {
            return module;
        }
    }
    return LoadLibraryExW(kFileName, nullptr, kTrustedFolders);
}

} // namespace

HRESULT DMLCreateDevice(ID3D12Device* device, DML_CREATE_DEVICE_FLAGS flags, REFIID id, void** result)
{
    if (result != nullptr) {
        *result = nullptr;
    }
    // Never freed: the device's code lives in the module, and a session may keep the device for any time.
    HMODULE module = LoadDirectML();
    const FARPROC entry = module != nullptr ? GetProcAddress(module, "DMLCreateDevice") : nullptr;
    if (entry == nullptr) {
        return HRESULT_FROM_WIN32(module != nullptr ? ERROR_PROC_NOT_FOUND : ERROR_MOD_NOT_FOUND);
    }
    using Create = HRESULT(WINAPI*)(ID3D12Device*, DML_CREATE_DEVICE_FLAGS, REFIID, void**);
    return reinterpret_cast<Create>(reinterpret_cast<void (*)()>(entry))(device, flags, id, result);
}

} // namespace quvml::graphics
