#pragma once

#include <quvml/graphics/DXGI.h>
#include <quvml/graphics/DirectML.h>

#include <quvcore/string/Conversions.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace quvml::tests {

inline constexpr wchar_t kDirectML[] = L"DirectML.dll";

/// The first adapter in DXGI's high-performance order, which is the library's choice where it is hardware. Throws
/// when there is none.
inline Microsoft::WRL::ComPtr<IDXGIAdapter3> FirstHighPerformanceAdapter()
{
    Microsoft::WRL::ComPtr<IDXGIFactory6> factory;
    Microsoft::WRL::ComPtr<IDXGIAdapter3> adapter;
    if (FAILED(CreateDXGIFactory1(IID_PPV_ARGS(&factory))) ||
        FAILED(factory->EnumAdapterByGpuPreference(0, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, IID_PPV_ARGS(&adapter)))) {
        throw std::runtime_error("DXGI offers no adapter");
    }
    return adapter;
}

/// What `DMLCreateDevice` of the DirectML.dll that the tests arrange answers over a Direct3D 12 device of that
/// adapter, asked as the library asks it. A Direct3D 12 may offer an interface without implementing all that DirectML
/// calls of it, and then there is no DirectML device: Wine 10's offers ID3D12Device5 but answers E_NOTIMPL to its
/// EnumerateMetaCommands, and DirectML then answers E_NOTIMPL too.
///
/// The DLL is loaded from where the build found it, not from a folder of the tests, and unloaded again, so that the
/// library's own search is what loads it next. Throws when it can't be loaded, when it stays loaded, or when Direct3D
/// 12 makes no device at all, which these tests require as the platform's tests do.
inline HRESULT AskDirectMLForADevice()
{
    using Create = HRESULT(WINAPI*)(ID3D12Device*, DML_CREATE_DEVICE_FLAGS, REFIID, void**);
    HRESULT answer = S_OK;
    {
        const std::unique_ptr<std::remove_pointer_t<HMODULE>, decltype(&FreeLibrary)> module(
            LoadLibraryExW(std::filesystem::path(QUVML_DIRECTML_DLL).c_str(), nullptr,
                           LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32),
            &FreeLibrary);
        const FARPROC entry = module ? GetProcAddress(module.get(), "DMLCreateDevice") : nullptr;
        if (entry == nullptr) {
            throw std::runtime_error("No DMLCreateDevice in " QUVML_DIRECTML_DLL);
        }
        Microsoft::WRL::ComPtr<ID3D12Device> device;
        if (FAILED(D3D12CreateDevice(FirstHighPerformanceAdapter().Get(), D3D_FEATURE_LEVEL_11_0,
                                     IID_PPV_ARGS(&device)))) {
            throw std::runtime_error("Direct3D 12 makes no device of feature level 11_0");
        }
        Microsoft::WRL::ComPtr<IDMLDevice> directMLDevice;
        answer = reinterpret_cast<Create>(reinterpret_cast<void (*)()>(entry))(
            device.Get(), DML_CREATE_DEVICE_FLAG_NONE, IID_PPV_ARGS(&directMLDevice));
    }
    if (GetModuleHandleW(kDirectML) != nullptr) {
        throw std::runtime_error("DirectML.dll stays loaded after it was asked for a device");
    }
    return answer;
}

/// A result as Windows documents it, such as 0x80004001.
inline std::string ResultText(HRESULT result)
{
    return std::string(quvcore::AsStringView(quvcore::string::ToHex(static_cast<std::uint32_t>(result))));
}

} // namespace quvml::tests
