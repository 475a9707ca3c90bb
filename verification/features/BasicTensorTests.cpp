#include <quvml/Tensors.h>

#include <vossa/vossa.h>

#include <memory>
#include <numeric>
#include <utility>
#include <vector>

VOSSA_TAGS("vorpa");

namespace quvml::utilitytests {
namespace {

using ShapeType = ITensorMLFeatureAccessor::ShapeType;
using StrideType = ITensorMLFeatureAccessor::StrideType;

constexpr auto kArea = "quvmachinelearning.BasicTensorTests";
constexpr std::size_t kCount = 9;

void AssertIs3x3FloatsOver(const RecycledMemory& data, const IMLFeatureRef& feature)
{
    const ITensorMLFeatureAccessorRef tensor(feature);
    ASSERT_TRUE(tensor);
    ASSERT_EQ(tensor->GetCount(), kCount);
    ASSERT_EQ(tensor->GetShape(), ShapeType({3, 3}));
    ASSERT_EQ(tensor->GetStrides(), StrideType({3, 1}));
    ASSERT_EQ(static_cast<const void*>(tensor->GetData()), static_cast<const void*>(data.Buffer()));
    ASSERT_EQ(tensor->GetDataTypeSize(), sizeof(float));
}

} // namespace

class BasicTensorTests : public vossa::TestBase {};

VOSSA_TEST_F(kArea, BasicTensorTests, CreateTensorAllOptions)
{
    const auto data = RecycledMemory::Create(kCount * sizeof(float));
    auto* const written = reinterpret_cast<float*>(data->Buffer());
    std::iota(written, written + kCount, 1.F);

    const IMLFeatureRef feature = utility::CreateTensor(data, sizeof(float), {3, 3}, {3, 1});
    ASSERT_NO_FATAL_FAILURE(AssertIs3x3FloatsOver(*data, feature));
    const auto* const read = reinterpret_cast<const float*>(ITensorMLFeatureAccessorRef(feature)->GetData());
    ASSERT_THAT(std::vector(read, read + kCount), testing::ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 9));
}

VOSSA_TEST_F(kArea, BasicTensorTests, CreateTensorWithTemplateAndStride)
{
    const auto data = RecycledMemory::Create(kCount * sizeof(float));
    AssertIs3x3FloatsOver(*data, utility::CreateTensorWithType<float>(data, {3, 3}, {3, 1}));
}

VOSSA_TEST_F(kArea, BasicTensorTests, CreateTensorWithShape)
{
    const auto data = RecycledMemory::Create(kCount * sizeof(float));
    AssertIs3x3FloatsOver(*data, utility::CreatePackedTensor(data, sizeof(float), {3, 3}));
}

VOSSA_TEST_F(kArea, BasicTensorTests, CreateTensorWithTemplate)
{
    const auto data = RecycledMemory::Create(kCount * sizeof(float));
    AssertIs3x3FloatsOver(*data, utility::CreatePackedTensorWithType<float>(data, {3, 3}));
}

VOSSA_TEST_F(kArea, BasicTensorTests, TestStrideComputation)
{
    const std::pair<ShapeType, StrideType> cases[] = {
        {{3, 3}, {3, 1}},
        {{3}, {1}},
        {{3, 5, 10}, {15, 3, 1}},
        {{3, 4, 5, 6}, {60, 12, 3, 1}},
        {{3, 5, 7, 9, 11}, {945, 105, 15, 3, 1}},
    };
    const auto data = RecycledMemory::Create(200);
    for (const auto& [shape, strides] : cases) {
        const ITensorMLFeatureAccessorRef tensor(utility::CreatePackedTensorWithType<float>(data, shape));
        ASSERT_TRUE(tensor);
        ASSERT_EQ(tensor->GetStrides(), strides);
    }
}

} // namespace quvml::utilitytests
