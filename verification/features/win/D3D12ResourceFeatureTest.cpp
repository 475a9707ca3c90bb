/*
 * Puts a real committed buffer behind a strict resource wrapper double, builds a feature from that
 * double, and checks that the feature reports the given shape, returns the very same resource and
 * converts to a general feature reference. The case is skipped where the adapter lacks feature
 * level 12_0.
 */
#include "gpu/win/Descriptions.h"
#include "verification/gpu/win/D3D12Helpers.h"
#include "verification/gpu/win/DX12ResourceWrapperMock.h"

#include <quvml/ID3D12ResourceFeature.h>
#include <quvml/IMLFeature.h>
#include <vossa/vossa.h>

VOSSA_TAGS();

namespace quvml::tests::gpu {

VOSSA_TEST("quvml.features.D3D12ResourceFeature", TestWrapper)
{
    constexpr std::uint64_t kWidth = 480;
    constexpr std::uint64_t kHeight = 360;
    if (!IsD3D12Supported()) {
        GTEST_SKIP();
    }
    const auto device = CreateD3D12Device();
    const D3D12_HEAP_DESC heap = quvml::gpu::DescribeBufferHeap(D3D12_HEAP_TYPE_DEFAULT, kWidth * kHeight);
    const D3D12_RESOURCE_DESC buffer = quvml::gpu::DescribeBuffer(kWidth * kHeight);
    Microsoft::WRL::ComPtr<ID3D12Resource> resource;
    ASSERT_EQ(device->CreateCommittedResource(&heap.Properties, D3D12_HEAP_FLAG_NONE, &buffer,
                                              D3D12_RESOURCE_STATE_COMMON, nullptr, IID_PPV_ARGS(&resource)),
              S_OK);
    const auto wrapper = quvcore::allocator::MakeShared<testing::StrictMock<DX12ResourceWrapperMock>>();
    // Creating the feature and reading its resource may call this once in total; a second call, or
    // none, fails the case.
    EXPECT_CALL(*wrapper, GetResource).WillOnce([resource] { return resource; });

    // Height comes first, so the shape is {360, 480}. The buffer has 480 * 360 = 172800 bytes, one
    // for each element.
    const auto feature = features::CreateD3D12ResourceFeature(wrapper, {kHeight, kWidth});
    ASSERT_TRUE(feature);
    EXPECT_THAT(feature->GetShape(), testing::ElementsAre(kHeight, kWidth));
    EXPECT_EQ(feature->GetID3D12Resource().Get(), resource.Get());
    EXPECT_TRUE(IMLFeatureRef(feature));
}

} // namespace quvml::tests::gpu
