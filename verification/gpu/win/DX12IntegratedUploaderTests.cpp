/*
 * Runs the integrated uploader with doubles for the heap recycler, the heap wrapper and the
 * resources, so that no tensor data goes to a real heap. Four named features share one tensor of
 * eight floats, and the uploader has to get a resource for each and copy the floats into it. The
 * test parameter decides whether those copies succeed or throw, and so whether the returned future
 * must hold four resource features or an error. A real device is still created, so the cases are
 * skipped without feature level 12_0.
 */
#include "gpu/win/DX12IntegratedUploader.h"
#include "verification/features/FeatureDescriptionMock.h"
#include "verification/gpu/win/D3D12Helpers.h"
#include "verification/gpu/win/DX12HeapWrapperMock.h"
#include "verification/gpu/win/DX12UploadHeapRecyclerMock.h"

#include <quvcore/async/WaitFor.h>
#include <quvcore/classref/Mocks.h>
#include <quvml/FeatureTypes.h>
#include <quvml/ID3D12ResourceFeature.h>
#include <quvml/Tensors.h>
#include <vossa/vossa.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>

VOSSA_TAGS("vorpa");

namespace quvml::tests::gpu {

using namespace quvml::gpu;
using namespace std::chrono_literals;
using quvcore::allocator::MakeShared;
using testing::Return;
using testing::StrictMock;

enum class TestOptions { Success = 0, ResourceError = 1 };

namespace {

// GoogleTest puts this into the test name, so each value needs its own text made of letters,
// digits or underscores.
std::string NameOf(const testing::TestParamInfo<TestOptions>& info)
{
    switch (info.param) {
    case TestOptions::Success:
        return "Success";
    case TestOptions::ResourceError:
        return "ResourceError";
    }
    return "UNKNOWN";
}

/// Matches a pointer to bytes that begin with the expected floats.
testing::Matcher<const std::uint8_t*> FloatBufferMatcher(const Vector<float>& expected)
{
    // The pointer carries no length, so the bytes must hold at least as many floats as expected.
    // Copying them out avoids reading floats through a byte pointer that may not be aligned for
    // them.
    const auto read = [count = expected.size()](const std::uint8_t* bytes) {
        Vector<float> floats(count);
        std::memcpy(floats.data(), bytes, count * sizeof(float));
        return floats;
    };
    return testing::ResultOf(read, testing::Pointwise(testing::FloatEq(), expected));
}

} // namespace

class DX12IntegratedUploaderTests : public vossa::ParamTestBase<TestOptions> {
protected:
    void SetUp() override
    {
        ParamTestBase::SetUp();
        if (!IsD3D12Supported()) {
            GTEST_SKIP();
        }
    }
};

// Runs for each parameter without using it. The strict recycler double has no expectations, so
// Create must not call its mocked methods.
TEST_P(DX12IntegratedUploaderTests, Create_Success)
{
    auto parentExecutor = quvcore::async::GetDefaultExecutor();
    auto device = CreateD3D12Device();
    auto recycler = MakeShared<StrictMock<DX12UploadHeapRecyclerMock>>(parentExecutor, 8, 8 * 65536, 8, device);
    ASSERT_NE(DX12IntegratedUploader::Create(std::move(parentExecutor), std::move(recycler), std::move(device)),
              nullptr);
}

TEST_P(DX12IntegratedUploaderTests, UploadCPUTensors)
{
    constexpr std::size_t kTensorsPerBatch = 4;
    constexpr std::size_t kFloatVecDim = 8;
    // 8 floats of 4 bytes make 32 bytes for each tensor, and the recycler below is set up for 4 *
    // 32 = 128 bytes.
    constexpr std::size_t kFloatVecSize = kFloatVecDim * sizeof(float);
    static const std::array<ImmutableString, kTensorsPerBatch> featureNames{"feature1", "feature2", "feature3",
                                                                            "feature4"};

    // Shared by the tensor and by the matcher below, so the bytes that reach a resource are
    // compared with their own source.
    const auto data = MakeShared<Vector<float>>(Vector<float>{1, 2, 3, 4, 5, 6, 7, 8});
    const auto tensor =
        utility::CreatePackedTensorWithType<float>(utility::CreateRecycledMemoryFromVector(data), {kFloatVecDim});
    const auto tensorDesc = quvcore::classref::StrictMock<TensorFeatureDescriptionMock>::Create();
    EXPECT_CALL(*tensorDesc.Get(), GetTensorDataType).WillRepeatedly(Return(features::kFloat32TensorFeatureType));
    EXPECT_CALL(*tensorDesc.Get(), GetTensorShape).WillRepeatedly(Return(Vector<std::uint64_t>{kFloatVecDim}));
    utility::FeatureContainerVector inputs;
    TensorDescriptionMap descriptions;
    // All entries share one tensor and one description. Only the names differ, and by them the
    // results are matched to the inputs.
    for (const ImmutableString& name : featureNames) {
        inputs.push_back({name, tensor});
        descriptions.emplace(name, tensorDesc);
    }

    const auto parentExecutor = quvcore::async::GetDefaultExecutor();
    auto device = CreateD3D12Device();
    auto recycler = MakeShared<StrictMock<DX12UploadHeapRecyclerMock>>(
        parentExecutor, 1, kTensorsPerBatch * kFloatVecSize, kTensorsPerBatch, device);
    const auto heapWrapper = MakeShared<StrictMock<DX12HeapWrapperMock>>();
    EXPECT_CALL(*recycler, CreateBuffer).WillRepeatedly(Return(heapWrapper));
    // Each resource is a new double whose expectation is set before it is returned, so no other
    // thread can be calling it yet. It must be filled exactly once, with the 32 bytes of the
    // tensor. The captures are copies, because the action may run on a thread of the executor.
    EXPECT_CALL(*heapWrapper, CreateResource).WillRepeatedly([data, option = GetParam()] {
        auto ret = MakeShared<DX12ResourceWrapperMock>();
        EXPECT_CALL(*ret, CopyToResource(FloatBufferMatcher(*data), testing::Eq(kFloatVecSize))).WillOnce([option] {
            // The exception leaves the copy while the upload is running and must end up as the
            // result of the future.
            if (option == TestOptions::ResourceError) {
                throw quvcore::config::quv_exception("FAIL", quvcore::config::eGenericFailure);
            }
        });
        return ret;
    });

    const auto uploader = DX12IntegratedUploader::Create(parentExecutor, std::move(recycler), std::move(device));
    ASSERT_NE(uploader, nullptr);
    const auto featureRefs = uploader->UploadCPUTensors(std::move(inputs), descriptions);
    ASSERT_TRUE(quvcore::async::WaitFor(featureRefs, 2s));
    // The tasks let go of the doubles, so that their expectations are verified within the case.
    parentExecutor->WaitUntilIdle();

    if (GetParam() == TestOptions::ResourceError) {
        // The wait has shown that the future is complete. The case asks only for some error and
        // doesn't fix which one.
        ASSERT_NE(featureRefs.GetResult(), quvcore::async::eFutureNotReady);
        ASSERT_NE(featureRefs.GetResult(), quvcore::kSuccess);
        return;
    }
    const auto transformedFeatureVec = featureRefs.GetReadyValue();
    ASSERT_EQ(transformedFeatureVec.size(), kTensorsPerBatch);
    for (std::size_t i = 0; i < kTensorsPerBatch; ++i) {
        // The results keep the order of the inputs.
        ASSERT_EQ(transformedFeatureVec[i].mFeatureName, featureNames[i]);
        // Checked before use, because what comes back has to be a resource feature and not the
        // tensor that went in.
        const InterfaceRef<ID3D12ResourceFeature> dx12ResourceTensor(transformedFeatureVec[i].mFeature);
        ASSERT_TRUE(dx12ResourceTensor);
        // The resource doubles hold no Direct3D resource, so the shape is what can be checked
        // here.
        ASSERT_THAT(dx12ResourceTensor->GetShape(), testing::ElementsAre(kFloatVecDim));
    }
}

VOSSA_INSTANTIATE_TEST_SUITE_P("quvmachinelearning.gpu.DXIntegratedUploader", DX12IntegratedUploaderTests,
                               testing::Values(TestOptions::Success, TestOptions::ResourceError), NameOf);

} // namespace quvml::tests::gpu
