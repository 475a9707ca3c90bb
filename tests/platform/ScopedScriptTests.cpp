#include <quvml/graphics/DirectML.h>
#include <quvml/graphics/ScopedScript.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace quvml::graphics::software {
namespace {

using Microsoft::WRL::ComPtr;

std::vector<DXGI_ADAPTER_DESC1> ListAdapters()
{
    ComPtr<IDXGIFactory6> factory;
    EXPECT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(&factory)), S_OK);
    std::vector<DXGI_ADAPTER_DESC1> descriptions;
    ComPtr<IDXGIAdapter3> adapter;
    for (UINT index = 0; SUCCEEDED(
             factory->EnumAdapterByGpuPreference(index, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, IID_PPV_ARGS(&adapter)));
         ++index) {
        EXPECT_EQ(adapter->GetDesc1(&descriptions.emplace_back()), S_OK);
    }
    return descriptions;
}

HRESULT CreateDirectML()
{
    ComPtr<ID3D12Device2> device;
    if (const HRESULT result = D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(&device));
        FAILED(result)) {
        return result;
    }
    ComPtr<IDMLDevice> directML;
    return DMLCreateDevice(device.Get(), DML_CREATE_DEVICE_FLAG_NONE, IID_PPV_ARGS(&directML));
}

TEST(ScopedScript, EndsWithOneSoftwareAdapterAndNoDirectML)
{
    {
        ScopedScript script;
        EXPECT_THROW(ScopedScript(), std::logic_error);
        script.SetAdapters({{.mDescription = std::wstring(200, L'x')}, {.mVendorId = 7}});
        script.SetResult(Call::kCreateDirectMLDevice, S_OK);

        const auto adapters = ListAdapters();
        ASSERT_EQ(adapters.size(), 2U);
        EXPECT_EQ(adapters[0].Description, std::wstring(127, L'x'));
        EXPECT_EQ(adapters[1].VendorId, 7U);
        EXPECT_EQ(CreateDirectML(), S_OK);
    }
    const auto adapters = ListAdapters();
    ASSERT_EQ(adapters.size(), 1U);
    EXPECT_EQ(adapters[0].Flags, DXGI_ADAPTER_FLAG_SOFTWARE);
    EXPECT_EQ(CreateDirectML(), DXGI_ERROR_UNSUPPORTED);
    EXPECT_EQ(LiveObjectCount(), 0U);
}

TEST(ScopedScript, FailsOneChosenCall)
{
    ScopedScript script;
    script.SetResult(Call::kCreateDirectMLDevice, S_OK);
    EXPECT_EQ(CreateDirectML(), S_OK);

    script.SetResultOnce(Call::kCreateDevice, E_FAIL, 1);
    EXPECT_EQ(CreateDirectML(), S_OK);
    EXPECT_EQ(CreateDirectML(), E_FAIL);
    EXPECT_EQ(CreateDirectML(), S_OK);
    EXPECT_EQ(script.CallCount(Call::kCreateDevice), 4U);
    EXPECT_EQ(script.CallCount(Call::kCreateDirectMLDevice), 3U);
}

} // namespace
} // namespace quvml::graphics::software
