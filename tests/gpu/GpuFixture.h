#pragma once

#include "gpu/win/DX12IntegratedUploader.h"
#include "gpu/win/Descriptions.h"
#include "tests/Support.h"
#include "verification/features/FeatureDescriptionMock.h"

#include <quvml/FeatureTypes.h>
#include <quvml/ID3D12ResourceFeature.h>
#include <quvml/Tensors.h>

#include <gmock/gmock.h>

namespace quvml::gpu {

using Bytes = Vector<std::uint8_t>;
using Microsoft::WRL::ComPtr;
using Shape = ITensorMLFeatureAccessor::ShapeType;
using Upload = Future<utility::FeatureContainerVector>;

/// Bytes that differ with `seed` everywhere, and don't repeat with the placement step.
inline Bytes Pattern(std::size_t size, std::size_t seed)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>((seed + i) % 251);
    }
    return bytes;
}

inline IMLFeatureRef FloatTensor(Bytes bytes, Shape shape)
{
    const auto shared = quvcore::allocator::MakeShared<Bytes>(std::move(bytes));
    return utility::CreatePackedTensorWithType<float>(utility::CreateRecycledMemoryFromVector(shared),
                                                      std::move(shape));
}

inline InterfaceRef<ITensorFeatureDescription> DescribeFloats(const Shape& shape)
{
    return InterfaceRef<ITensorFeatureDescription>(
        tests::CreateDescription({}, shape, features::kFloat32TensorFeatureType));
}

inline ComPtr<ID3D12Resource> ResourceOf(const Upload& upload, std::size_t index = 0)
{
    return InterfaceRef<ID3D12ResourceFeature>(upload.GetReadyValue().at(index).mFeature)->GetID3D12Resource();
}

inline Bytes ReadBack(const ComPtr<ID3D12Resource>& resource)
{
    const auto memory = DX12ResourceWrapper(resource, nullptr).CopyFromResource();
    return {memory->Buffer(), memory->Buffer() + memory->Size()};
}

/// Matches a function that throws a `quv_exception` with this message and code.
inline auto FailsWith(const char* message, Result result)
{
    using quvcore::config::quv_exception;
    return testing::Throws<quv_exception>(
        testing::AllOf(testing::Property(&quv_exception::what, testing::StrEq(message)),
                       testing::Property(&quv_exception::GetResult, result)));
}

/// The real classes on a device of feature level 11_0, which Wine offers too.
class GpuFixture : public testing::Test {
protected:
    /// The size of the tensor that `UploadPattern` uploads. A heap has room for only one.
    static constexpr std::size_t kPatternSize = 32;

    void SetUp() override
    {
        ASSERT_EQ(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&mDevice)), S_OK);
    }

    void TearDown() override { mExecutor->WaitUntilIdle(); }

    /// Gives the uploader a pool of one heap, so that there are never more than two.
    void CreateUploader(std::size_t planeSize = kPatternSize, std::size_t tensorsPerBatch = 1)
    {
        mUploader = DX12IntegratedUploader::Create(
            mExecutor, DX12UploadHeapRecycler::Create(mExecutor, 1, planeSize, tensorsPerBatch, mDevice), mDevice);
    }

    /// An upload, after it has got as far as it can.
    Upload Settled(utility::FeatureContainerVector tensors, const TensorDescriptionMap& descriptions)
    {
        Upload upload = mUploader->UploadCPUTensors(std::move(tensors), descriptions);
        mExecutor->WaitUntilIdle();
        return upload;
    }

    Upload UploadPattern(std::size_t seed)
    {
        return Settled({{"a", FloatTensor(Pattern(kPatternSize, seed), {8})}}, {{"a", DescribeFloats({8})}});
    }

    const quvcore::threads::AsyncExecutorPtr mExecutor = quvcore::threads::CreateGreedySubExecutor();
    ComPtr<ID3D12Device> mDevice;
    std::shared_ptr<DX12IntegratedUploader> mUploader;
};

} // namespace quvml::gpu
