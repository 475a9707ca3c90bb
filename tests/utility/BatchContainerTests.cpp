#include "utility/BatchContainer.h"

#include "utility/TensorSizes.h"
#include "verification/features/FeatureDescriptionMock.h"

#include <quvml/FeatureTypes.h>
#include <quvml/Tensors.h>

#include <quvcore/async/Exceptions.h>

#include <gtest/gtest.h>

#include <utility>

namespace quvml::utility {
namespace {

TEST(BatchContainerTest, FullBatchRefusesMoreRowsAndNeedsNoPadding)
{
    constexpr std::uint64_t kBatchSize = 2;
    // A description that can give no dummy row.
    BatchContainer batch(kBatchSize,
                         {tests::CreateDescription("x", {kOpenDimension}, features::kFloat32TensorFeatureType)});
    const auto makeRequest = [] {
        auto outputs = quvcore::async::CreateFutureAndPromise<FeatureContainerVector>();
        FeatureContainerVector inputs{
            {"x", CreatePackedTensorWithType<float>(RecycledMemory::Create(sizeof(float)), {1})}};
        return std::pair(std::move(outputs.future), QueuedFeatureRequest(std::move(inputs), outputs.promise));
    };

    auto [first, firstRequest] = makeRequest();
    auto [second, secondRequest] = makeRequest();
    auto [third, thirdRequest] = makeRequest();
    EXPECT_TRUE(batch.AddToBatch(std::move(firstRequest)));
    EXPECT_TRUE(batch.AddToBatch(std::move(secondRequest)));
    EXPECT_FALSE(batch.AddToBatch(std::move(thirdRequest)));
    // A refused request is consumed all the same: nobody is left to answer it.
    EXPECT_THROW(third.GetReadyValue(), quvcore::async::BrokenPromiseException);
    EXPECT_FALSE(first.IsReady());

    EXPECT_EQ(batch.FinalizeBatch(), 0);
    EXPECT_EQ(batch.Size(), kBatchSize);
    EXPECT_EQ(batch.GetBatchedPromises().size(), kBatchSize);
}

} // namespace
} // namespace quvml::utility
