#include "verification/ModelHarness.h"
#include "verification/features/FeatureDescriptionMock.h"

#include <quvml/FeatureTypes.h>

#include <vossa/vossa.h>

VOSSA_TAGS("vorpa");

namespace quvml::evaluatortests {
namespace {

ModelMockRef CreateModel()
{
    const auto describe = [](const char* name, const Shape& shape) {
        return tests::CreateDescription(name, shape, features::kFloat32TensorFeatureType);
    };
    return CreateAssetModel("multi_output_test_model", {describe("input_1", {3}), describe("input_2", {3})},
                            {describe("output_stack", {2, 3}), describe("output_added", {3})});
}

Future<void> RunInference(ModelHarness& harness, int seed)
{
    const auto f = static_cast<float>(seed);
    const auto stacked = HoldsTensor<float>({f * 1.1F, f * 2.2F, f * 3.3F, f * 4.4F, f * 5.5F, f * 6.6F}, {2, 3},
                                            tests::FloatNearFP16());
    const auto added = HoldsTensor<float>({f * 5.5F, f * 7.7F, f * 9.9F}, {3}, tests::FloatNearFP16());
    return harness.RunInference({{"input_1", MakeTensor<float>({f * 1.1F, f * 2.2F, f * 3.3F}, {3})},
                                 {"input_2", MakeTensor<float>({f * 4.4F, f * 5.5F, f * 6.6F}, {3})}},
                                testing::UnorderedElementsAre(stacked, added));
}

} // namespace

class MultiInputOutputModelTests : public vossa::ParamTestBase<Guid> {};

TEST_P(MultiInputOutputModelTests, TestInferenceSingle)
{
    VerifySingleRequest(GetParam(), CreateModel(), BatchedInference::kDisabled, RunInference);
}

TEST_P(MultiInputOutputModelTests, TestBatchedInferenceSingle)
{
    VerifySingleRequest(GetParam(), CreateModel(), BatchedInference::kEnabled, RunInference);
}

TEST_P(MultiInputOutputModelTests, TestBatchedInferenceMulti)
{
    VerifyManyRequests(GetParam(), CreateModel(), 0, RunInference);
}

VOSSA_INSTANTIATE_TEST_SUITE_P(kEvaluatorArea, MultiInputOutputModelTests, testing::Values(kORTEvaluatorGuid));

} // namespace quvml::evaluatortests
