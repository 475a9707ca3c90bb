#include "verification/ModelHarness.h"
#include "verification/features/FeatureDescriptionMock.h"

#include <quvml/FeatureTypes.h>
#include <quvml/IMLEvaluatorMetadata.h>

#include <vossa/vossa.h>

VOSSA_TAGS("vorpa");

namespace quvml::evaluatortests {
namespace {

using MetadataRef = InterfaceRef<IMLEvaluatorMetadata>;

IMLEvaluatorMetadata::Metadata GetExpected()
{
    return {{"foo", "bar baz"}, {"lorem", "ipsum"}, {"über", "gööber"}};
}

InterfaceRef<IFeatureDescription> CreateExpectedDescription(const char* name)
{
    return tests::CreateDescription(name, {3}, features::kFloat32TensorFeatureType);
}

void WithLoadedModel(const Guid& classId, void (*check)(const MetadataRef&))
{
    ModelHarness harness(classId);
    ASSERT_NO_FATAL_FAILURE(harness.Start(CreateAssetModel(
        "MetadataIdentityModel_fp32", {CreateExpectedDescription("input")}, {CreateExpectedDescription("output")})));
    const MetadataRef evaluatorMetadata(harness.GetEvaluator());
    ASSERT_TRUE(evaluatorMetadata);
    check(evaluatorMetadata);
}

void ExpectSameTensor(const InterfaceRef<IFeatureDescription>& actual,
                      const InterfaceRef<IFeatureDescription>& expected)
{
    const InterfaceRef<ITensorFeatureDescription> actualTensor(actual);
    const InterfaceRef<ITensorFeatureDescription> expectedTensor(expected);
    ASSERT_EQ(actualTensor->GetTensorShape(), expectedTensor->GetTensorShape());
    ASSERT_EQ(actualTensor->GetTensorDataType(), expectedTensor->GetTensorDataType());
}

} // namespace

class ModelMetadataTests : public vossa::ParamTestBase<Guid> {};

TEST_P(ModelMetadataTests, TestGetAllMetatadata)
{
    WithLoadedModel(GetParam(), [](const MetadataRef& metadata) { ASSERT_EQ(metadata->GetMetadata(), GetExpected()); });
}

TEST_P(ModelMetadataTests, TestGetIndividualMetatadata)
{
    WithLoadedModel(GetParam(), [](const MetadataRef& metadata) {
        for (const auto& [key, value] : GetExpected()) {
            ASSERT_EQ(metadata->LookupMetadata(key), value);
        }
    });
}

TEST_P(ModelMetadataTests, TestInputDescriptions)
{
    WithLoadedModel(GetParam(), [](const MetadataRef& metadata) {
        ExpectSameTensor(metadata->GetInputDescription("input"), CreateExpectedDescription("input"));
    });
}

TEST_P(ModelMetadataTests, TestOutputDescriptions)
{
    WithLoadedModel(GetParam(), [](const MetadataRef& metadata) {
        ExpectSameTensor(metadata->GetOutputDescription("output"), CreateExpectedDescription("output"));
    });
}

VOSSA_INSTANTIATE_TEST_SUITE_P(kEvaluatorArea, ModelMetadataTests, testing::Values(kORTEvaluatorGuid));

} // namespace quvml::evaluatortests
