#include "verification/ModelHarness.h"
#include "verification/features/FeatureDescriptionMock.h"

#include <quvml/FeatureTypes.h>

#include <vossa/vossa.h>

VOSSA_TAGS("vorpa");

namespace quvml::evaluatortests {
namespace {

ModelMockRef CreateModel()
{
    const auto describe = [](const char* name) {
        return tests::CreateDescription(name, {1}, features::kBoolTensorFeatureType);
    };
    return CreateAssetModel("SimpleLogicalAndModel_bool", {describe("input_1"), describe("input_2")},
                            {describe("output")});
}

IMLFeatureRef MakeBoolTensor(bool value)
{
    const auto memory = RecycledMemory::Create(1);
    *memory->Buffer() = value ? 1 : 0;
    return utility::CreatePackedTensorWithType<bool>(memory, {1});
}

Future<void> RunInference(ModelHarness& harness, int seed)
{
    const bool isEven = seed % 2 == 0;
    const bool isMultipleOfFour = seed % 4 == 0;
    return harness.RunInference({{"input_1", MakeBoolTensor(isEven)}, {"input_2", MakeBoolTensor(isMultipleOfFour)}},
                                testing::ElementsAre(HoldsTensor<unsigned char>({isMultipleOfFour}, {1})));
}

} // namespace

class SimpleLogicalAndModelTests : public vossa::ParamTestBase<Guid> {};

TEST_P(SimpleLogicalAndModelTests, TestInferenceSingle)
{
    VerifySingleRequest(GetParam(), CreateModel(), BatchedInference::kDisabled, RunInference);
}

TEST_P(SimpleLogicalAndModelTests, TestBatchedInferenceSingle)
{
    VerifySingleRequest(GetParam(), CreateModel(), BatchedInference::kEnabled, RunInference);
}

TEST_P(SimpleLogicalAndModelTests, TestBatchedInferenceMulti)
{
    VerifyManyRequests(GetParam(), CreateModel(), 0, RunInference);
}

VOSSA_INSTANTIATE_TEST_SUITE_P(kEvaluatorArea, SimpleLogicalAndModelTests, testing::Values(kORTEvaluatorGuid));

} // namespace quvml::evaluatortests
