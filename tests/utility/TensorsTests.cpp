#include "tests/Bytes.h"
#include "tests/Support.h"
#include "utility/TensorSizes.h"
#include "verification/features/FeatureDescriptionMock.h"

#include <quvml/FeatureTypes.h>
#include <quvml/Tensors.h>

#include <quvcore/classref/Mocks.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <tuple>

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

TEST(TensorsTest, DescriptionOfNoTensorHasNoSizeAndNoDummy)
{
    for (const auto& description :
         FeatureDescriptions{{}, quvcore::classref::NiceMock<FeatureDescriptionMock>::Create()}) {
        EXPECT_EQ(utility::CalculateTensorFeatureSize(description), 0);
        EXPECT_THAT([&] { utility::CreateDummyTensors({description}); },
                    support::ThrowsResult(quvcore::config::eNullPointer));
    }
}

TEST(TensorsTest, SizeBeyond64BitsSaturatesSoThatNoSmallBlockIsMade)
{
    // Wrapped around, the sizes would be 4, 0 and 4.
    for (const Shape& shape : {Shape{UINT64_MAX, UINT64_MAX}, Shape{1ULL << 32, 1ULL << 32}, Shape{(1ULL << 62) + 1}}) {
        const auto description = CreateDescription("huge", shape, kFloat32TensorFeatureType);
        EXPECT_EQ(utility::CalculateTensorFeatureSize(description), UINT64_MAX);
        EXPECT_THROW(utility::CreateDummyTensors({description}), std::bad_alloc);
    }
    EXPECT_EQ(
        utility::CalculateTensorFeatureSize(CreateDescription("none", {UINT64_MAX, 0}, kFloat32TensorFeatureType)), 0);
}

} // namespace
} // namespace quvml::tests
