/*
 * Plays the part of DXGI in software: a factory hands out adapters whose identity and memory
 * figures come from a script or a built-in default. Each call asks the script for a result first
 * and returns a scripted failure before doing its own work. The factory takes its adapter list
 * once, when it is made, and each enumeration builds a new adapter from its own copy of an entry.
 */
#include <quvml/graphics/DXGI.h>

#include "SoftwareObject.h"

#include <iterator>

namespace quvml::graphics {
namespace software {
namespace {

class Adapter final : public SoftwareObject<IDXGIAdapter3, IDXGIAdapter1> {
public:
    explicit Adapter(AdapterProperties properties) : mProperties(std::move(properties)) {}

    HRESULT GetDesc1(DXGI_ADAPTER_DESC1* description) override
    {
        if (const HRESULT scripted = ScriptedResult(Call::kGetAdapterDesc, S_OK); FAILED(scripted)) {
            return scripted;
        }
        *description = {{}, mProperties.mVendorId, mProperties.mDeviceId, mProperties.mFlags};
        // Copies no terminator. The assignment above has zeroed the array, and stopping one short
        // of its end keeps a zero there even when a long name is cut.
        mProperties.mDescription.copy(description->Description, std::size(description->Description) - 1);
        return S_OK;
    }

    HRESULT QueryVideoMemoryInfo(UINT node, DXGI_MEMORY_SEGMENT_GROUP group,
                                 DXGI_QUERY_VIDEO_MEMORY_INFO* memory) override
    {
        if (const HRESULT scripted = ScriptedResult(Call::kQueryVideoMemory, S_OK); FAILED(scripted)) {
            return scripted;
        }
        if (node != 0 || group != DXGI_MEMORY_SEGMENT_GROUP_LOCAL) {
            return E_INVALIDARG;
        }
        *memory = {mProperties.mBudget, mProperties.mUsage};
        return S_OK;
    }

private:
    const AdapterProperties mProperties;
};

class Factory final : public SoftwareObject<IDXGIFactory6> {
public:
    HRESULT EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE /*preference*/, REFIID id,
                                       void** result) override
    {
        if (const HRESULT scripted = BeginCreation(Call::kEnumAdapter, result); FAILED(scripted)) {
            return scripted;
        }
        // The preference doesn't reorder the list. With the default list, index 0 gives the
        // software adapter and index 1 ends the caller's loop with DXGI_ERROR_NOT_FOUND.
        return index < mAdapters.size() ? Create<Adapter>(id, result, mAdapters[index]) : DXGI_ERROR_NOT_FOUND;
    }

private:
    // The default stands in only when no list is scripted; a scripted empty list stays empty, so
    // index 0 already finds nothing.
    const std::vector<AdapterProperties> mAdapters = ScriptedAdapters().value_or(
        std::vector<AdapterProperties>{{.mDescription = L"Software device", .mFlags = DXGI_ADAPTER_FLAG_SOFTWARE}});
};

} // namespace
} // namespace software

HRESULT CreateDXGIFactory1(REFIID id, void** result)
{
    using namespace software;
    const HRESULT scripted = BeginCreation(Call::kCreateFactory, result);
    return FAILED(scripted) ? scripted : Create<Factory>(id, result);
}

} // namespace quvml::graphics
