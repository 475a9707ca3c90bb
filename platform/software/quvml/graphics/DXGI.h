#pragma once

// The part of DXGI that the library uses. It lists one software adapter, unless a test scripts others.

#include <quvml/graphics/Direct3D12.h>

inline constexpr HRESULT DXGI_ERROR_NOT_FOUND = static_cast<HRESULT>(0x887A0002);
inline constexpr HRESULT DXGI_ERROR_UNSUPPORTED = static_cast<HRESULT>(0x887A0004);

enum DXGI_ADAPTER_FLAG : UINT {
    DXGI_ADAPTER_FLAG_NONE = 0,
    DXGI_ADAPTER_FLAG_SOFTWARE = 2,
};

enum DXGI_GPU_PREFERENCE : UINT { DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE = 2 };
enum DXGI_MEMORY_SEGMENT_GROUP : UINT { DXGI_MEMORY_SEGMENT_GROUP_LOCAL = 0 };

struct DXGI_ADAPTER_DESC1 {
    wchar_t Description[128];
    UINT VendorId;
    UINT DeviceId;
    UINT Flags;
};

struct DXGI_QUERY_VIDEO_MEMORY_INFO {
    UINT64 Budget;
    UINT64 CurrentUsage;
};

struct IDXGIAdapter1 : IUnknown {
    static constexpr quvcore::utility::Guid kId{"889E4D78-4096-4093-9C67-CFA76365ED69"};

    virtual HRESULT GetDesc1(DXGI_ADAPTER_DESC1* description) = 0;
};

struct IDXGIAdapter3 : IDXGIAdapter1 {
    static constexpr quvcore::utility::Guid kId{"CCFA1D56-37C4-441A-95F0-427045B99E0C"};

    virtual HRESULT QueryVideoMemoryInfo(UINT node, DXGI_MEMORY_SEGMENT_GROUP group,
                                         DXGI_QUERY_VIDEO_MEMORY_INFO* memory) = 0;
};

struct IDXGIFactory6 : IUnknown {
    static constexpr quvcore::utility::Guid kId{"A68B1A1E-039F-4A29-B63E-68448990B256"};

    /// Answers DXGI_ERROR_NOT_FOUND past the last adapter.
    virtual HRESULT EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE preference, REFIID id,
                                               void** result) = 0;
};

namespace quvml::graphics {

/// Makes a factory over the adapters that there are at this moment.
HRESULT CreateDXGIFactory1(REFIID id, void** result);

} // namespace quvml::graphics

using quvml::graphics::CreateDXGIFactory1;
