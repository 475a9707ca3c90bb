/*
 * Checks how a DX12HeapWrapper hands out buffers from one heap: where they go, when a request is
 * refused, when space comes back and what keeps the heap alive. Where contents matter, a test
 * places known bytes and reads them back through a new wrapper around the bare resource. Space
 * goes in whole steps of kPlacementStep, and none comes back until the heap's last resource is
 * gone.
 */
#include "gpu/win/DX12HeapRecycler.h"
#include "tests/gpu/GpuFixture.h"

#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace quvml::gpu {
namespace {

using quvcore::config::eInvalidArgument;

class Heap : public GpuFixture {
protected:
    std::shared_ptr<DX12HeapWrapper> CreateHeap(UINT64 size, D3D12_HEAP_TYPE type = D3D12_HEAP_TYPE_UPLOAD)
    {
        return DX12HeapWrapper::Create(DescribeBufferHeap(type, size), mDevice);
    }

    // The wrapper from `CreateResource` ends with this call, so the caller's bare COM reference
    // alone must keep the space taken.
    static ComPtr<ID3D12Resource> Place(DX12HeapWrapper& heap, const Bytes& bytes)
    {
        const auto resource = heap.CreateResource(bytes.size());
        resource->CopyToResource(bytes.data(), bytes.size());
        return resource->GetResource();
    }

    static void ExpectNoRoom(DX12HeapWrapper& heap, std::size_t size)
    {
        EXPECT_THAT([&] { heap.CreateResource(size); }, FailsWith("CreatePlacedResource failed.", E_INVALIDARG))
            << size;
    }
};

TEST_F(Heap, PlacesAtWholeStepsAndARefusalTakesNoSpace)
{
    // The three buffers take 1, 1 and 2 steps, which leaves one step and 16 bytes. Hence a step
    // and a byte is refused, a whole step still fits, and after that the 16 bytes over can't hold
    // even a single byte.
    const auto heap = CreateHeap(5 * kPlacementStep + 16);
    const Bytes contents[] = {Pattern(1, 1), Pattern(kPlacementStep, 2), Pattern(kPlacementStep + 1, 3)};
    std::vector<ComPtr<ID3D12Resource>> resources;
    for (const Bytes& bytes : contents) {
        resources.push_back(Place(*heap, bytes));
    }

    ExpectNoRoom(*heap, kPlacementStep + 1);
    // The largest size would wrap to a small one if it were rounded up to a step without a check.
    ExpectNoRoom(*heap, std::numeric_limits<std::size_t>::max());
    const auto last = Place(*heap, Pattern(kPlacementStep, 4));
    ExpectNoRoom(*heap, 1);
    for (std::size_t i = 0; i < resources.size(); ++i) {
        EXPECT_EQ(ReadBack(resources[i]), contents[i]) << i;
    }
}

TEST_F(Heap, FreesItsSpaceWithTheLastResourceAndThenReleasesTheLease)
{
    const auto heap = CreateHeap(2 * kPlacementStep);
    auto first = Place(*heap, Pattern(16, 1));
    auto second = Place(*heap, Pattern(16, 2));
    std::shared_ptr<DX12ResourceWrapper> placedOnRelease;
    // The lease's deleter asks for the whole heap, which succeeds only if the space is already
    // free when the lease is released.
    heap->HoldWhileOccupied(
        {nullptr, [&](std::nullptr_t) { placedOnRelease = heap->CreateResource(2 * kPlacementStep); }});

    // The later resource goes first, and still its step can't be used again while `first` lives.
    second.Reset();
    ExpectNoRoom(*heap, 1);
    EXPECT_EQ(placedOnRelease, nullptr);
    first.Reset();
    EXPECT_NE(placedOnRelease, nullptr);
}

TEST_F(Heap, LivesAsLongAsABareComReferenceToOneOfItsResources)
{
    // The heap's wrapper is a temporary that is gone after this statement, and the device
    // reference goes next, so only `resource` is left to keep the memory.
    const auto resource = Place(*CreateHeap(kPlacementStep), Pattern(16, 1));
    mDevice.Reset();
    EXPECT_EQ(ReadBack(resource), Pattern(16, 1));
}

TEST_F(Heap, ACopyBeyondTheWidthWritesNothing)
{
    const auto heap = CreateHeap(kPlacementStep);
    const auto resource = Place(*heap, Pattern(16, 1));
    // One byte more than the buffer's 16. The old contents must survive whole, so the size has to
    // be checked before the first byte is written.
    const Bytes tooMany = Pattern(17, 2);
    EXPECT_THAT([&] { DX12ResourceWrapper(resource, nullptr).CopyToResource(tooMany.data(), tooMany.size()); },
                support::ThrowsResult(eInvalidArgument));
    EXPECT_EQ(ReadBack(resource), Pattern(16, 1));
}

TEST_F(Heap, CopiesFailWithoutAResourceThatTheCpuCanReach)
{
    const auto expectBothToFail = [](DX12ResourceWrapper& wrapper, const auto& failure) {
        const std::uint8_t byte = 1;
        EXPECT_THAT([&] { wrapper.CopyToResource(&byte, 1); }, failure);
        EXPECT_THAT([&] { wrapper.CopyFromResource(); }, failure);
    };
    // A default heap can't be mapped by the CPU, so the resource exists but both directions fail
    // at the mapping.
    expectBothToFail(*CreateHeap(kPlacementStep, D3D12_HEAP_TYPE_DEFAULT)->CreateResource(16),
                     FailsWith("MapResource() error: The CPU cannot access the provided heap.", E_INVALIDARG));
    DX12ResourceWrapper empty(nullptr, nullptr);
    expectBothToFail(empty, support::ThrowsResult(quvcore::config::eNullPointer));
}

TEST_F(Heap, AnEmptyDeviceOrHeapIsRefusedAsANullPointer)
{
    const ComPtr<ID3D12Heap> heap = CreateHeap(kPlacementStep)->GetHeap();
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"created", [] { DX12HeapWrapper::Create(DescribeBufferHeap(D3D12_HEAP_TYPE_UPLOAD, kPlacementStep), {}); }},
        {"placed without a device",
         [&] { quvcore::allocator::MakeShared<DX12HeapWrapper>(heap, nullptr)->CreateResource(16); }},
        {"placed without a heap",
         [&] { quvcore::allocator::MakeShared<DX12HeapWrapper>(nullptr, mDevice)->CreateResource(16); }},
        {"default recycler", [&] { DX12DefaultHeapRecycler::Create(mExecutor, 1, 1, 1, {}); }},
        {"upload recycler without a pool", [&] { DX12UploadHeapRecycler::Create(mExecutor, 0, 1, 1, {}); }},
    };
    // With a pool of 0 there is no heap to make up front, so that recycler must notice the missing
    // device by itself.
    for (const auto& [name, create] : cases) {
        EXPECT_THAT(create, support::ThrowsResult(quvcore::config::eNullPointer)) << name;
    }
}

TEST(ResourceFeature, NeedsNoResourceAndOffersNoHostData)
{
    const auto feature = features::CreateD3D12ResourceFeature(nullptr, {});
    EXPECT_EQ(feature->GetID3D12Resource().Get(), nullptr);
    EXPECT_FALSE(ITensorMLFeatureAccessorRef(feature));
}

} // namespace
} // namespace quvml::gpu
