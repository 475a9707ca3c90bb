#pragma once

#include <quvml/graphics/Direct3D12.h>

#include <vossa/TestBase.h>

#include <tuple>

namespace quvml::tests::gpu {

/// Whether the default adapter offers feature level 12_0. Every Direct3D 12 case skips itself where it doesn't.
inline bool IsD3D12Supported()
{
    return D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_0, graphics::InterfaceId<ID3D12Device2>(), nullptr) ==
           S_FALSE;
}

/// A device of feature level 12_0 on the default adapter, or an empty pointer.
inline Microsoft::WRL::ComPtr<ID3D12Device2> CreateD3D12Device()
{
    Microsoft::WRL::ComPtr<ID3D12Device2> device;
    D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(&device));
    return device;
}

/// Gives the fixture base `Base` a device, or skips the case.
template <class Base>
class WithD3D12Device : public Base {
protected:
    void SetUp() override
    {
        Base::SetUp();
        if (!IsD3D12Supported()) {
            GTEST_SKIP();
        }
        ASSERT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(&mDevice)), S_OK);
        ASSERT_NE(mDevice.Get(), nullptr);
    }

    Microsoft::WRL::ComPtr<ID3D12Device2> mDevice;
};

/// Every field of a heap description, in a form that can be compared and printed.
inline auto FieldsOf(const D3D12_HEAP_DESC& heap)
{
    const D3D12_HEAP_PROPERTIES& properties = heap.Properties;
    return std::tuple(heap.SizeInBytes, properties.Type, properties.CPUPageProperty, properties.MemoryPoolPreference,
                      properties.CreationNodeMask, properties.VisibleNodeMask, heap.Alignment, heap.Flags);
}

} // namespace quvml::tests::gpu
