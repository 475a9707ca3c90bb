/*
 * Walks the adapters in DXGI's high-performance order and stops at the first one that counts as
 * hardware, with a new factory for each call. The memory query runs the same selection again, so
 * its figure belongs to the adapter that is chosen at that moment.
 */
#include "onnxruntime/win/AdapterSelection.h"

#include "utility/Diagnostics.h"

namespace quvml::ort {
namespace {

using Microsoft::WRL::ComPtr;

bool IsHardware(IDXGIAdapter3& adapter)
{
    constexpr UINT kBasicRenderVendor = 0x1414;
    constexpr UINT kBasicRenderDevice = 0x8C;

    DXGI_ADAPTER_DESC1 description{};
    if (FAILED(adapter.GetDesc1(&description))) {
        // An adapter that cannot be described does not count as hardware, so the walk moves on to
        // the next.
        return false;
    }
    const bool isBasicRenderDriver =
        description.VendorId == kBasicRenderVendor && description.DeviceId == kBasicRenderDevice;
    return !isBasicRenderDriver && description.Flags != DXGI_ADAPTER_FLAG_SOFTWARE;
}

} // namespace

ComPtr<IDXGIAdapter3> SelectHighPerformanceAdapter()
{
    ComPtr<IDXGIFactory6> factory;
    if (const HRESULT result = CreateDXGIFactory1(IID_PPV_ARGS(&factory)); FAILED(result)) {
        QUVML_TRACE(kTraceFailure, "Failed to create DXGI factory: " << result);
        throw quvcore::config::quv_exception(result);
    }
    for (UINT index = 0;; ++index) {
        ComPtr<IDXGIAdapter3> adapter;
        if (FAILED(factory->EnumAdapterByGpuPreference(index, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE,
                                                       IID_PPV_ARGS(&adapter)))) {
            // Enumeration fails once the index has passed the last adapter, which is what ends the
            // loop.
            return nullptr;
        }
        if (IsHardware(*adapter.Get())) {
            return adapter;
        }
    }
}

std::uint64_t GetAvailableVideoMemory()
{
    const ComPtr<IDXGIAdapter3> adapter = SelectHighPerformanceAdapter();
    DXGI_QUERY_VIDEO_MEMORY_INFO memory{};
    if (!adapter || FAILED(adapter->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &memory))) {
        return 0;
    }
    // Usage may exceed the budget, and the unsigned difference would then wrap: a budget of 100
    // with 120 in use gives 0, not a huge number.
    return memory.Budget > memory.CurrentUsage ? memory.Budget - memory.CurrentUsage : 0;
}

} // namespace quvml::ort
