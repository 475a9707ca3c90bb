// These cases run against the system's Direct3D 12 on Windows and against the software device elsewhere, and so keep
// the one true to the other.

#include "verification/gpu/win/D3D12Helpers.h"

#include <quvml/graphics/DXGI.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace quvml::graphics {
namespace {

using Microsoft::WRL::ComPtr;
using tests::gpu::FieldsOf;

constexpr UINT64 kStep = D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT;

D3D12_HEAP_DESC HeapDescription(D3D12_HEAP_TYPE type, UINT64 size, UINT64 alignment = kStep, UINT nodeMask = 1)
{
    return {size,
            {type, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, nodeMask, nodeMask},
            alignment,
            D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS};
}

D3D12_RESOURCE_DESC BufferDescription(UINT64 width)
{
    return {
        D3D12_RESOURCE_DIMENSION_BUFFER, 0, width, 1, 1, 1, DXGI_FORMAT_UNKNOWN, {1, 0}, D3D12_TEXTURE_LAYOUT_ROW_MAJOR,
        D3D12_RESOURCE_FLAG_NONE};
}

ULONG ReferenceCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

class Device : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&mDevice)), S_OK);
    }

    ComPtr<ID3D12Heap> MakeHeap(const D3D12_HEAP_DESC& description, HRESULT expected = S_OK)
    {
        ComPtr<ID3D12Heap> heap;
        EXPECT_EQ(mDevice->CreateHeap(&description, IID_PPV_ARGS(&heap)), expected);
        return heap;
    }

    ComPtr<ID3D12Resource> Place(const ComPtr<ID3D12Heap>& heap, UINT64 offset, const D3D12_RESOURCE_DESC& description,
                                 D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_GENERIC_READ)
    {
        ComPtr<ID3D12Resource> resource;
        const HRESULT result =
            mDevice->CreatePlacedResource(heap.Get(), offset, &description, state, nullptr, IID_PPV_ARGS(&resource));
        EXPECT_EQ(result, resource ? S_OK : E_INVALIDARG);
        return resource;
    }

    ComPtr<ID3D12Resource> Commit(D3D12_HEAP_TYPE type, UINT64 width, HRESULT expected = S_OK)
    {
        const D3D12_HEAP_PROPERTIES properties = HeapDescription(type, width).Properties;
        const D3D12_RESOURCE_DESC description = BufferDescription(width);
        ComPtr<ID3D12Resource> resource;
        EXPECT_EQ(mDevice->CreateCommittedResource(&properties, D3D12_HEAP_FLAG_NONE, &description,
                                                   D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, IID_PPV_ARGS(&resource)),
                  expected);
        return resource;
    }

    static std::uint8_t* Map(const ComPtr<ID3D12Resource>& resource, HRESULT expected = S_OK)
    {
        void* data = nullptr;
        EXPECT_EQ(resource->Map(0, nullptr, &data), expected);
        return static_cast<std::uint8_t*>(data);
    }

    ComPtr<ID3D12Device> mDevice;
};

TEST_F(Device, CanBeAskedForWithoutBeingMade)
{
    EXPECT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, InterfaceId<ID3D12Device>(), nullptr), S_FALSE);
}

TEST_F(Device, MakesAQueueThatAnswersOnlyItsOwnInterfaces)
{
    const D3D12_COMMAND_QUEUE_DESC description{};
    ComPtr<ID3D12CommandQueue> queue;
    ASSERT_EQ(mDevice->CreateCommandQueue(&description, IID_PPV_ARGS(&queue)), S_OK);

    ComPtr<ID3D12Object> object;
    ComPtr<ID3D12Heap> heap;
    EXPECT_EQ(queue->QueryInterface(IID_PPV_ARGS(&object)), S_OK);
    EXPECT_EQ(queue->QueryInterface(IID_PPV_ARGS(&heap)), E_NOINTERFACE);
    EXPECT_EQ(ReferenceCount(queue.Get()), 2U);
}

TEST_F(Device, HeapsReportTheirDescriptionWithTheDefaultsFilledIn)
{
    for (const D3D12_HEAP_TYPE type : {D3D12_HEAP_TYPE_DEFAULT, D3D12_HEAP_TYPE_UPLOAD}) {
        const D3D12_HEAP_DESC description = HeapDescription(type, kStep + 1);
        EXPECT_EQ(FieldsOf(GetDesc(MakeHeap(description))), FieldsOf(description));
        EXPECT_EQ(FieldsOf(GetDesc(MakeHeap(HeapDescription(type, kStep + 1, 0, 0)))), FieldsOf(description));
    }
}

TEST_F(Device, RefusesImpossibleHeaps)
{
    EXPECT_FALSE(MakeHeap(HeapDescription(D3D12_HEAP_TYPE_UPLOAD, 0), E_INVALIDARG));
    EXPECT_FALSE(MakeHeap(HeapDescription(D3D12_HEAP_TYPE_UPLOAD, kStep, 4096), E_INVALIDARG));
    EXPECT_FALSE(MakeHeap(HeapDescription(D3D12_HEAP_TYPE{}, kStep), E_INVALIDARG));
    // Memory beyond any adapter's, asked for with a buffer: a driver may grant a bare heap of any size and refuse only
    // the resources that would use it.
    EXPECT_FALSE(Commit(D3D12_HEAP_TYPE_UPLOAD, UINT64{1} << 60, E_OUTOFMEMORY));
}

TEST_F(Device, PlacesOnlyWhatEndsWithinTheHeap)
{
    const struct {
        UINT64 mOffset;
        UINT64 mWidth;
        bool mFits;
    } placements[] = {
        {0, 16, true},
        {0, 2 * kStep, true},
        {0, 2 * kStep + 1, false},
        {kStep, kStep, true},
        {kStep, kStep + 1, false},
        {2 * kStep, 1, false},
        {std::numeric_limits<UINT64>::max() - kStep + 1, 2 * kStep, false},
    };
    const auto heap = MakeHeap(HeapDescription(D3D12_HEAP_TYPE_UPLOAD, 2 * kStep));
    for (const auto& placement : placements) {
        SCOPED_TRACE(testing::Message() << placement.mWidth << " bytes at " << placement.mOffset);
        const auto resource = Place(heap, placement.mOffset, BufferDescription(placement.mWidth));
        ASSERT_EQ(resource.Get() != nullptr, placement.mFits);
        if (resource) {
            EXPECT_EQ(GetDesc(resource).Width, placement.mWidth);
        }
    }
}

TEST_F(Device, RefusesAMalformedBufferAndAWritableUploadBuffer)
{
    const auto heap = MakeHeap(HeapDescription(D3D12_HEAP_TYPE_UPLOAD, kStep));
    D3D12_RESOURCE_DESC twoRows = BufferDescription(16);
    twoRows.Height = 2;
    EXPECT_FALSE(Place(heap, 0, twoRows));
    EXPECT_FALSE(Place(heap, 0, BufferDescription(16), D3D12_RESOURCE_STATE_COMMON));
}

TEST_F(Device, PlacedBuffersAliasTheirHeap)
{
    const auto heap = MakeHeap(HeapDescription(D3D12_HEAP_TYPE_UPLOAD, 2 * kStep));
    const auto whole = Place(heap, 0, BufferDescription(2 * kStep));
    const auto secondHalf = Place(heap, kStep, BufferDescription(kStep));

    Map(secondHalf)[5] = 42;
    secondHalf->Unmap(0, nullptr);
    EXPECT_EQ(Map(whole)[kStep + 5], 42);
    whole->Unmap(0, nullptr);
}

TEST_F(Device, MapsOnlyUploadMemory)
{
    const auto defaultHeap = MakeHeap(HeapDescription(D3D12_HEAP_TYPE_DEFAULT, kStep));
    EXPECT_EQ(Map(Place(defaultHeap, 0, BufferDescription(16)), E_INVALIDARG), nullptr);
    EXPECT_EQ(Map(Commit(D3D12_HEAP_TYPE_DEFAULT, 16), E_INVALIDARG), nullptr);

    const auto committed = Commit(D3D12_HEAP_TYPE_UPLOAD, 16);
    Map(committed)[15] = 42;
    committed->Unmap(0, nullptr);
    EXPECT_EQ(Map(committed)[15], 42);
    committed->Unmap(0, nullptr);
}

TEST_F(Device, PrivateDataIsHeldUntilReplacedOrItsOwnerGoes)
{
    constexpr GUID kKey{1, 2, 3, {4}};
    constexpr GUID kOtherKey{1, 2, 3, {5}};
    const auto first = Commit(D3D12_HEAP_TYPE_DEFAULT, 16);
    const auto second = Commit(D3D12_HEAP_TYPE_DEFAULT, 16);
    auto owner = Commit(D3D12_HEAP_TYPE_DEFAULT, 16);

    ASSERT_EQ(owner->SetPrivateDataInterface(kKey, first.Get()), S_OK);
    ASSERT_EQ(owner->SetPrivateDataInterface(kOtherKey, first.Get()), S_OK);
    EXPECT_EQ(ReferenceCount(first.Get()), 3U);

    ASSERT_EQ(owner->SetPrivateDataInterface(kKey, second.Get()), S_OK);
    EXPECT_EQ(ReferenceCount(first.Get()), 2U);
    EXPECT_EQ(ReferenceCount(second.Get()), 2U);

    owner.Reset();
    EXPECT_EQ(ReferenceCount(first.Get()), 1U);
    EXPECT_EQ(ReferenceCount(second.Get()), 1U);
}

TEST(Factory, ListsDescribableAdaptersAndThenReportsNotFound)
{
    ComPtr<IDXGIFactory6> factory;
    ASSERT_EQ(CreateDXGIFactory1(IID_PPV_ARGS(&factory)), S_OK);
    ComPtr<IDXGIAdapter3> adapter;
    ASSERT_EQ(factory->EnumAdapterByGpuPreference(0, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, IID_PPV_ARGS(&adapter)),
              S_OK);

    DXGI_ADAPTER_DESC1 description{};
    DXGI_QUERY_VIDEO_MEMORY_INFO memory{};
    EXPECT_EQ(adapter->GetDesc1(&description), S_OK);
    EXPECT_NE(description.Description[0], L'\0');
    EXPECT_EQ(adapter->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &memory), S_OK);

    EXPECT_EQ(factory->EnumAdapterByGpuPreference(1000, DXGI_GPU_PREFERENCE_HIGH_PERFORMANCE, IID_PPV_ARGS(&adapter)),
              DXGI_ERROR_NOT_FOUND);
}

} // namespace
} // namespace quvml::graphics
