/*
 * Checks on a real device that a resource wrapper returns the resource and the heap wrapper it was
 * built with, and that numbers written with CopyToResource come back from CopyFromResource. For
 * the second part, the feature type in the parameter selects the C++ element type, and an upload
 * heap is made to fit the requested number of elements. A rising sequence is then written, read
 * back and compared element by element.
 */
#include "gpu/win/Descriptions.h"
#include "utility/TensorSizes.h"
#include "verification/features/FeatureTypeName.h"
#include "verification/gpu/win/D3D12Helpers.h"
#include "verification/gpu/win/DX12HeapWrapperMock.h"

#include <quvcore/string/Conversions.h>
#include <quvml/DX12ResourceWrapper.h>
#include <quvml/FeatureTypes.h>
#include <vossa/vossa.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <tuple>
#include <type_traits>

VOSSA_TAGS("vorpa");

namespace quvml::tests::gpu {

using namespace quvml::features;
using namespace quvml::gpu;
using Microsoft::WRL::ComPtr;
using quvcore::allocator::MakeShared;

enum class ResourceOutputFuncs { MapResource = 0, CopyFromResource = 1 };

/// The feature type, the number of elements, and how they are read back.
using CopyInput = std::tuple<Guid, std::uint64_t, ResourceOutputFuncs>;

namespace {

// The placeholders are filled by position, so a count of 65537 gives a name with size_65537 in it.
// Type, count and method together keep the names distinct, as GoogleTest requires.
std::string NameOf(const testing::TestParamInfo<CopyInput>& info)
{
    const auto& [type, count, method] = info.param;
    return quvcore::string::ReplaceInString(
        "type_@0_size_@1_output_@2",
        {FeatureTypeName(type), std::to_string(count),
         method == ResourceOutputFuncs::CopyFromResource ? "CopyFromResource" : "MapResource"});
}

/// The first `count` elements of the resource, or as many as it has.
template <class T>
Vector<T> ReadBackResource(DX12ResourceWrapper& wrapper, std::size_t count)
{
    const auto memory = wrapper.CopyFromResource();
    // The smaller of the two sizes is used, so that the copy never reads past the memory. If the
    // memory is too short, the result has fewer elements and the comparison in CheckCopyToResource
    // fails on the length.
    Vector<T> elements(std::min(count, memory->Size() / sizeof(T)));
    std::memcpy(elements.data(), memory->Buffer(), elements.size() * sizeof(T));
    return elements;
}

// Gives Pointwise a matcher for pairs: floating-point values may differ by a few units in the last
// place, others must be equal. The branches return different types, which works only because if
// constexpr drops those not taken.
template <class T>
auto ElementEq()
{
    if constexpr (std::is_same_v<T, float>) {
        return testing::FloatEq();
    } else if constexpr (std::is_same_v<T, double>) {
        return testing::DoubleEq();
    } else {
        return testing::Eq();
    }
}

template <class T>
void CheckCopyToResource(std::size_t count, ResourceOutputFuncs method, DX12ResourceWrapper& wrapper)
{
    Vector<T> elements(count);
    // The values rise from 0, so a shifted or misplaced element shows. The largest count, 65537,
    // ends at 65536, which a float still holds exactly.
    std::iota(elements.begin(), elements.end(), T{0});
    // The size is in bytes, not in elements.
    wrapper.CopyToResource(reinterpret_cast<const std::uint8_t*>(elements.data()), count * sizeof(T));
    if (method == ResourceOutputFuncs::CopyFromResource) {
        ASSERT_THAT(ReadBackResource<T>(wrapper, count), testing::Pointwise(ElementEq<T>(), elements));
    }
}

} // namespace

class DX12ResourceWrapperTests : public WithD3D12Device<vossa::TestBase> {};

VOSSA_TEST_F("quvmachinelearning.gpu.DX12ResourceWrapper", DX12ResourceWrapperTests, CreateWithResource)
{
    const D3D12_RESOURCE_DESC resourceDesc = DescribeBuffer(16);
    D3D12_HEAP_DESC heapDesc = DescribeBufferHeap(D3D12_HEAP_TYPE_UPLOAD, 65536);
    // Zero asks Direct3D for its default heap alignment.
    heapDesc.Alignment = 0;
    ComPtr<ID3D12Heap> heap;
    ASSERT_TRUE(SUCCEEDED(mDevice->CreateHeap(&heapDesc, IID_PPV_ARGS(&heap))));
    const auto heapWrapper = MakeShared<testing::StrictMock<DX12HeapWrapperMock>>();
    // The one allowed call is used up by CreatePlacedResource below. The resource wrapper must
    // therefore keep the heap wrapper without asking it for its heap.
    EXPECT_CALL(*heapWrapper, GetHeap).WillOnce([heap] { return heap; });

    ComPtr<ID3D12Resource> resourcePtr;
    // Direct3D requires a resource in an upload heap to start in the generic read state.
    ASSERT_TRUE(SUCCEEDED(mDevice->CreatePlacedResource(heapWrapper->GetHeap().Get(), 0, &resourceDesc,
                                                        D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
                                                        IID_PPV_ARGS(&resourcePtr))));
    const auto resourceWrapper = MakeShared<DX12ResourceWrapper>(resourcePtr, heapWrapper);
    ASSERT_NE(resourceWrapper, nullptr);
    ASSERT_EQ(resourceWrapper->GetResource().Get(), resourcePtr.Get());
    ASSERT_EQ(resourceWrapper->GetHeap(), heapWrapper);
}

class DX12ResourceWrapperTypedTests : public WithD3D12Device<vossa::ParamTestBase<CopyInput>> {};

TEST_P(DX12ResourceWrapperTypedTests, CopyToResource)
{
    const auto& [type, count, method] = GetParam();
    // For 65537 elements of 8 bytes this is 524296, just over 8 * 65536. The heap size is rounded
    // up from it, while the resource is created with the exact number.
    const std::uint64_t bytes = utility::GetTensorDataTypeSize(type) * count;
    const auto heapWrapper =
        DX12HeapWrapper::Create(DescribeBufferHeap(D3D12_HEAP_TYPE_UPLOAD, RoundUpToPlacementStep(bytes)), mDevice);
    const auto wrapper = heapWrapper->CreateResource(bytes);

    // The type is known only at run time, so comparing it with each constant is what selects the
    // template argument.
    if (type == kInt32TensorFeatureType) {
        CheckCopyToResource<std::int32_t>(count, method, *wrapper);
    } else if (type == kInt64TensorFeatureType) {
        CheckCopyToResource<std::int64_t>(count, method, *wrapper);
    } else if (type == kFloat32TensorFeatureType) {
        CheckCopyToResource<float>(count, method, *wrapper);
    } else if (type == kDoubleTensorFeatureType) {
        CheckCopyToResource<double>(count, method, *wrapper);
    }
}

// Combine pairs each type with each count: 5 types, 3 counts and 1 method give 15 cases. The
// counts cover a single element, 65536 and one more than that.
VOSSA_INSTANTIATE_TEST_SUITE_P("quvmachinelearning.gpu", DX12ResourceWrapperTypedTests,
                               testing::Combine(testing::Values(kInt32TensorFeatureType, kInt64TensorFeatureType,
                                                                kFloat32TensorFeatureType, kDoubleTensorFeatureType,
                                                                kBoolTensorFeatureType),
                                                testing::Values<std::uint64_t>(1, 65536, 65537),
                                                testing::Values(ResourceOutputFuncs::CopyFromResource)),
                               NameOf);

} // namespace quvml::tests::gpu
