#include "tests/Bytes.h"
#include "tests/Support.h"
#include "utility/TensorSizes.h"
#include "verification/features/FeatureDescriptionMock.h"

#include <quvml/FeatureTypes.h>
#include <quvml/Results.h>
#include <quvml/Tensors.h>

#include <quvcore/classref/Mocks.h>

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

namespace quvml::tests {
namespace {

using namespace features;
using testing::ElementsAre;
using Shape = Vector<std::uint64_t>;

TEST(TensorsTest, CountFollowsTheMemoryAndNotTheShape)
{
    const auto withoutStorage = RecycledMemory::Create(0);
    withoutStorage->AttachToExternalBuffer(nullptr, nullptr, 200);
    const std::tuple<std::shared_ptr<RecycledMemory>, std::uint64_t, std::uint64_t> cases[] = {
        {RecycledMemory::Create(203), 4, 50},
        {RecycledMemory::Create(200), 0, 0},
        {withoutStorage, 4, 0},
        {nullptr, 4, 0}};
    for (const auto& [memory, elementSize, count] : cases) {
        const IMLFeatureRef feature = utility::CreateTensor(memory, elementSize, {3, 3}, {7});
        const ITensorMLFeatureAccessorRef tensor(feature);
        EXPECT_EQ(tensor->GetCount(), count);
        EXPECT_THAT(tensor->GetShape(), ElementsAre(3, 3));
        EXPECT_THAT(tensor->GetStrides(), ElementsAre(7));

        const void* const data = memory ? memory->Buffer() : nullptr;
        EXPECT_EQ(data, tensor->GetData());
        EXPECT_EQ(data, InterfaceRef<ITensorMLFeatureModifier>(feature)->GetWriteableBuffer());
    }
}

TEST(TensorsTest, TensorOverAVectorViewsItAndKeepsItAlive)
{
    auto elements = std::make_shared<Vector<float>>(3);
    const std::weak_ptr watcher(elements);
    ITensorMLFeatureAccessorRef tensor(
        utility::CreatePackedTensorWithType<float>(utility::CreateRecycledMemoryFromVector(elements), {3}));
    EXPECT_EQ(static_cast<const void*>(tensor->GetData()), elements->data());
    EXPECT_EQ(tensor->GetCount(), 3);

    elements.reset();
    EXPECT_FALSE(watcher.expired());
    tensor = {};
    EXPECT_TRUE(watcher.expired());

    EXPECT_FALSE(utility::CreateRecycledMemoryFromVector(elements));
    EXPECT_FALSE(utility::CreateRecycledMemoryFromVector(std::make_shared<Vector<float>>()));
}

TEST(TensorsTest, DummyTensorsAreZerosAsDescribed)
{
    const auto dummies = utility::CreateDummyTensors({CreateDescription("image", {3, 4, 5}, kFloat32TensorFeatureType),
                                                      CreateDescription("scalar", {}, kInt64TensorFeatureType),
                                                      CreateDescription("unknown", {2}, Guid())});
    const std::tuple<const char*, Shape, Shape, std::size_t> expected[] = {
        {"image", {3, 4, 5}, {12, 3, 1}, 240}, {"scalar", {}, {}, 8}, {"unknown", {2}, {1}, 0}};
    ASSERT_EQ(dummies.size(), std::size(expected));
    for (std::size_t index = 0; index < dummies.size(); ++index) {
        const auto& [name, shape, strides, byteSize] = expected[index];
        const ITensorMLFeatureAccessorRef tensor(dummies[index].mFeature);
        EXPECT_EQ(dummies[index].mFeatureName, name);
        EXPECT_EQ(tensor->GetShape(), shape);
        EXPECT_EQ(tensor->GetStrides(), strides);
        EXPECT_EQ(BytesOf(tensor->GetData(), tensor->GetCount() * tensor->GetDataTypeSize()), std::string(byteSize, 0));
    }
}

TEST(TensorsTest, DescriptionOfNoTensorHasNoSize)
{
    for (const auto& description :
         FeatureDescriptions{{}, quvcore::classref::NiceMock<FeatureDescriptionMock>::Create()}) {
        EXPECT_EQ(utility::CalculateTensorFeatureSize(description), 0);
    }
}

TEST(TensorsTest, SizeBeyond64BitsSaturatesSoThatNoSmallBlockIsMade)
{
    // Wrapped around, the sizes would be 4, 0 and 4.
    for (const Shape& shape : {Shape{UINT64_MAX, UINT64_MAX}, Shape{1ULL << 32, 1ULL << 32}, Shape{(1ULL << 62) + 1}}) {
        EXPECT_EQ(utility::CalculateTensorFeatureSize(CreateDescription("huge", shape, kFloat32TensorFeatureType)),
                  UINT64_MAX);
    }
    EXPECT_EQ(
        utility::CalculateTensorFeatureSize(CreateDescription("none", {UINT64_MAX, 0}, kFloat32TensorFeatureType)), 0);
}

TEST(TensorsTest, DummyThatCannotBeMadeIsRefusedWithTheReasonBeforeAnyAllocation)
{
    const auto opaque = quvcore::classref::NiceMock<FeatureDescriptionMock>::Create();
    ON_CALL(*opaque.Get(), GetName).WillByDefault(testing::Return("opaque"));
    const std::pair<InterfaceRef<IFeatureDescription>, std::string> cases[] = {
        {{}, "input description 1 is empty"},
        {opaque, "input \"opaque\" is not described as a tensor"},
        {CreateDescription("free", {3, utility::kOpenDimension, 0}, kFloat32TensorFeatureType),
         "dimension 1 of input \"free\" is open"},
        {CreateDescription("huge", {1ULL << 40}, kInt32TensorFeatureType),
         "input \"huge\" needs 4398046511104 bytes a row, and padding makes at most 4294967296"},
        {CreateDescription("huge", {1ULL << 32, 1ULL << 32}, kFloat32TensorFeatureType),
         "input \"huge\" needs more than 2^64 bytes a row"},
    };
    for (const auto& [description, reason] : cases) {
        const FeatureDescriptions descriptions{CreateDescription("fine", {2}, kFloat32TensorFeatureType), description};
        EXPECT_THAT(
            [&] { utility::CreateDummyTensors(descriptions); },
            testing::Throws<quvcore::config::quv_exception>(testing::AllOf(
                testing::Property(&quvcore::config::quv_exception::GetResult, eBadFeatureDescriptions),
                testing::Property(&std::exception::what, testing::StartsWith("Cannot pad a batch: " + reason)))));
    }
}

} // namespace
} // namespace quvml::tests
