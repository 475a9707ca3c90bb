#include "utility/BatchContainer.h"

#include "verification/utility/TensorFeatureDescription.h"

#include <quvml/Tensors.h>

#include <vossa/vossa.h>

#include <cstdint>
#include <utility>
#include <vector>

VOSSA_TAGS("vorpa");

namespace quvml::utilitytests {
namespace {

using namespace quvcore::literals;
using utility::BatchContainer;
using utility::FeatureContainerVector;

constexpr auto kArea = "quvmachinelearning.utility.BatchContainer";
constexpr std::uint64_t kBatchSize = 10;

FeatureContainerVector CreateRow(const ImmutableString& name)
{
    const auto data = RecycledMemory::Create(sizeof(float) * 3 * 320 * 320);
    return {{name, utility::CreatePackedTensorWithType<float>(data, {3, 320, 320})}};
}

auto IsNamed(const ImmutableString& name)
{
    return testing::Field("mFeatureName", &IMLEvaluator::FeatureContainer::mFeatureName, name);
}

} // namespace

class BatchContainerTests : public vossa::TestBase {};

VOSSA_TEST_F(kArea, BatchContainerTests, TestBasicBatch)
{
    BatchContainer container(kBatchSize, CreateInputDescriptions());
    ASSERT_TRUE(container.IsEmpty());

    ASSERT_EQ(container.FinalizeBatch(), kBatchSize);
    ASSERT_FALSE(container.IsEmpty());
    ASSERT_EQ(container.GetBatchedFeatures().size(), kBatchSize);
    ASSERT_TRUE(container.GetBatchedPromises().empty());
    for (const FeatureContainerVector& row : container.GetBatchedFeatures()) {
        ASSERT_THAT(row, testing::ElementsAre(IsNamed("dummy1"_ImmutableString), IsNamed("dummy2"_ImmutableString)));
        for (const auto& input : row) {
            const ITensorMLFeatureAccessorRef tensor(input.mFeature);
            ASSERT_TRUE(tensor);
            ASSERT_EQ(tensor->GetShape(), ITensorMLFeatureAccessor::ShapeType({3, 320, 320}));
            ASSERT_EQ(tensor->GetDataTypeSize(), sizeof(float));
        }
    }
}

VOSSA_TEST_F(kArea, BatchContainerTests, TestBatchAddItems)
{
    BatchContainer container(kBatchSize, CreateInputDescriptions());

    std::vector<FeatureContainerVector> itemsToAdd(kBatchSize, CreateRow("fail1"_ImmutableString));
    testing::MockFunction<QueuedFeatureRequest(FeatureContainerVector&)> transformer;
    EXPECT_CALL(transformer, Call).Times(kBatchSize).WillRepeatedly([](FeatureContainerVector& inputs) {
        return QueuedFeatureRequest(std::move(inputs), Promise<FeatureContainerVector>());
    });
    ASSERT_TRUE(container.FillBatchFromContainer(itemsToAdd, transformer.AsStdFunction()));
    ASSERT_TRUE(container.IsEmpty());

    const auto outputs = quvcore::async::CreateFutureAndPromise<FeatureContainerVector>();
    ASSERT_TRUE(container.AddToBatch({CreateRow("success1"_ImmutableString), outputs.promise}));
    ASSERT_FALSE(container.IsEmpty());
    ASSERT_EQ(container.Size(), 1);

    ASSERT_EQ(container.FinalizeBatch(), kBatchSize - 1);
    ASSERT_EQ(container.Size(), kBatchSize);
    ASSERT_EQ(container.GetBatchedFeatures().size(), kBatchSize);
    ASSERT_EQ(container.GetBatchedPromises().size(), 1);
    ASSERT_THAT(container.GetBatchedFeatures().front(), testing::ElementsAre(IsNamed("success1"_ImmutableString)));
}

} // namespace quvml::utilitytests
