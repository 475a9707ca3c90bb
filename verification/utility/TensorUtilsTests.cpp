#include "utility/BatchSize.h"
#include "utility/TensorSizes.h"
#include "verification/utility/TensorFeatureDescription.h"

#include <quvcore/debug/Assert.h>
#include <vossa/vossa.h>

#include <cstdint>
#include <limits>
#include <utility>

VOSSA_TAGS("vorpa");

namespace quvml::utilitytests {

constexpr auto kArea = "quvmachinelearning.utility.TensorUtils";

class TensorUtilsTests : public vossa::TestBase {};

VOSSA_TEST_F(kArea, TensorUtilsTests, GetTensorDataTypeSize)
{
    ASSERT_EQ(utility::GetTensorDataTypeSize(features::kInt32TensorFeatureType), sizeof(std::int32_t));
    ASSERT_EQ(utility::GetTensorDataTypeSize(features::kInt64TensorFeatureType), sizeof(std::int64_t));
    ASSERT_EQ(utility::GetTensorDataTypeSize(features::kFloat32TensorFeatureType), sizeof(float));
    ASSERT_EQ(utility::GetTensorDataTypeSize(features::kDoubleTensorFeatureType), sizeof(double));
    ASSERT_EQ(utility::GetTensorDataTypeSize(features::kBoolTensorFeatureType), sizeof(bool));

    const quvcore::debug::ScDisableAsserts disableAsserts;
    ASSERT_EQ(utility::GetTensorDataTypeSize(Guid::CreateUnique()), 0);
}

VOSSA_TEST_F(kArea, TensorUtilsTests, CalculateTensorFeatureSize)
{
    using namespace quvcore::literals;
    ASSERT_EQ(utility::CalculateTensorFeatureSize(TensorFeatureDescription::Create("dummy1"_ImmutableString)),
              sizeof(float) * 3 * 320 * 320);
}

VOSSA_TEST_F(kArea, TensorUtilsTests, CalculateOptimalBatchSize)
{
    constexpr std::pair<std::uint64_t, std::uint64_t> kCases[] = {
        {0, 8},         {5, 8},           {2'600'000, 8},
        {6'000'000, 8}, {24'000'000, 16}, {std::numeric_limits<std::uint64_t>::max(), 128},
    };
    const FeatureDescriptions featureDescriptions = CreateInputDescriptions();
    for (const auto& [budget, batchSize] : kCases) {
        ASSERT_EQ(utility::CalculateOptimalBatchSize(budget, featureDescriptions), batchSize) << "budget " << budget;
    }
}

} // namespace quvml::utilitytests
