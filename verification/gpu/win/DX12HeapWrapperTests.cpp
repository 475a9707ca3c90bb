/*
 * Creates a heap wrapper on a real device and checks, by the descriptions that Direct3D reports,
 * that the heap has the requested fields and that a resource made from it is a buffer of the
 * requested size. The fixture supplies the device or skips the case.
 */
#include "gpu/win/DX12HeapWrapper.h"
#include "gpu/win/Descriptions.h"
#include "verification/gpu/win/D3D12Helpers.h"

#include <vossa/vossa.h>

VOSSA_TAGS("vorpa");

namespace quvml::tests::gpu {

using namespace quvml::gpu;

namespace {

constexpr auto kArea = "quvmachinelearning.gpu.DX12HeapWrapper";
// Serves as both the request and the expected result, so each field must come back from Direct3D
// unchanged.
constexpr D3D12_HEAP_DESC kHeapDesc = DescribeBufferHeap(D3D12_HEAP_TYPE_UPLOAD, 65536);

} // namespace

class DX12HeapWrapperTests : public WithD3D12Device<vossa::TestBase> {};

VOSSA_TEST_F(kArea, DX12HeapWrapperTests, Create)
{
    const auto heapWrapper = DX12HeapWrapper::Create(kHeapDesc, mDevice);
    ASSERT_NE(heapWrapper, nullptr);
    ASSERT_NE(heapWrapper->GetHeap().Get(), nullptr);
    ASSERT_EQ(FieldsOf(graphics::GetDesc(heapWrapper->GetHeap())), FieldsOf(kHeapDesc));
}

VOSSA_TEST_F(kArea, DX12HeapWrapperTests, CreateResource)
{
    const auto heapWrapper = DX12HeapWrapper::Create(kHeapDesc, mDevice);
    const auto resourceWrapper = heapWrapper->CreateResource(16);
    ASSERT_NE(resourceWrapper, nullptr);
    ASSERT_NE(resourceWrapper->GetResource().Get(), nullptr);
    ASSERT_NE(resourceWrapper->GetHeap(), nullptr);

    const D3D12_RESOURCE_DESC description = graphics::GetDesc(resourceWrapper->GetResource());
    ASSERT_EQ(description.Dimension, D3D12_RESOURCE_DIMENSION_BUFFER);
    // For a buffer, the width is its size in bytes and the height is 1. The 16 bytes come back as
    // asked, not rounded up to the size of the heap.
    ASSERT_EQ(description.Width, 16U);
    ASSERT_EQ(description.Height, 1U);
    ASSERT_EQ(description.Flags, D3D12_RESOURCE_FLAG_NONE);
    // This compares the wrappers, not the Direct3D heaps: the resource has to refer to the very
    // wrapper that made it.
    ASSERT_EQ(resourceWrapper->GetHeap(), heapWrapper);
}

} // namespace quvml::tests::gpu
