#include "verification/ModelHarness.h"
#include "verification/features/FeatureDescriptionMock.h"

#include <quvml/FeatureTypes.h>

#include <quvcore/classref/ClassFactory.h>
#include <quvcore/debug/Assert.h>
#include <vossa/vossa.h>

#include <cstdint>
#include <tuple>
#include <vector>

VOSSA_TAGS("vorpa");

namespace quvml::evaluatortests {
namespace {

/// Whether the model offers its Core ML form as bytes too, or only as a folder.
enum class LoadType : std::int32_t { kFromFile = 0, kFromBuffer = 1 };

ModelMockRef CreateGenericTestModel(LoadType loadType)
{
    const auto describe = [](const char* name) {
        return tests::CreateDescription(name, {3}, features::kFloat32TensorFeatureType);
    };
    auto model = CreateAssetModel("simple_addition", {describe("input1"), describe("input2")}, {describe("output1")});
    ON_CALL(*model.Get(), GetName).WillByDefault(testing::Return("GenericTestModel"));
    if (loadType == LoadType::kFromBuffer) {
        ON_CALL(*model.Get(), GetCoreMLModelBuffer).WillByDefault([] { return ReadAsset("simple_addition.milproto"); });
    }
    return model;
}

Future<void> RunInference(ModelHarness& harness, int seed)
{
    const auto s = static_cast<float>(seed);
    const IMLFeatureRef feature = MakeTensor<float>({s, 2 * s, 3 * s}, {3});
    return harness.RunInference(
        {{"input1", feature}, {"input2", feature}},
        testing::ElementsAre(HoldsTensor<float>({2 * s, 4 * s, 6 * s}, {3}, tests::FloatNearFP16())));
}

std::shared_ptr<RecycledMemory> CreateOneTwoThree()
{
    return utility::CreateRecycledMemoryFromVector(std::make_shared<Vector<float>>(Vector<float>{1, 2, 3}));
}

/// Both inputs are one new tensor over `oneTwoThree`, so a prediction that wrote to its inputs would spoil the next.
Future<void> RunInferenceOver(ModelHarness& harness, const std::shared_ptr<RecycledMemory>& oneTwoThree)
{
    const IMLFeatureRef feature = utility::CreatePackedTensorWithType<float>(oneTwoThree, {3});
    return harness.RunInference({{"input1", feature}, {"input2", feature}},
                                testing::ElementsAre(HoldsTensor<float>({2, 4, 6}, {3})));
}

} // namespace

class LocalEvaluatorTests : public vossa::ParamTestBase<std::tuple<Guid, LoadType>> {
protected:
    static Guid GetClassId() { return std::get<Guid>(GetParam()); }
    static ModelMockRef CreateModel() { return CreateGenericTestModel(std::get<LoadType>(GetParam())); }
};

TEST_P(LocalEvaluatorTests, EnsureAPIAvailable)
{
    const LocalEvaluatorRef evaluator(quvcore::classref::CreateClassInstanceRef(GetClassId()));
    ASSERT_NE(evaluator, LocalEvaluatorRef());
}

TEST_P(LocalEvaluatorTests, TestStartPauseResumeTerminate)
{
    ModelHarness harness(GetClassId());
    {
        const quvcore::debug::ScDisableAsserts noAsserts;
        ASSERT_FALSE(harness->Pause());
        ASSERT_FALSE(harness->Resume());
    }
    ASSERT_NO_FATAL_FAILURE(harness.Start(CreateModel()));
    ASSERT_TRUE(harness->Pause());
    ASSERT_TRUE(harness->Resume());
}

TEST_P(LocalEvaluatorTests, TestQueueFeaturesWhileModelIsRunning)
{
    ModelHarness harness(GetClassId());
    ASSERT_NO_FATAL_FAILURE(harness.Start(CreateModel()));

    const auto memory = CreateOneTwoThree();
    const Future<void> first = RunInferenceOver(harness, memory);
    const Future<void> second = RunInferenceOver(harness, memory);
    ASSERT_TRUE(Succeeds(first));
    ASSERT_TRUE(Succeeds(second));
}

TEST_P(LocalEvaluatorTests, TestQueueFeaturesAfterPriorFeaturesHaveBeenProcessed)
{
    ModelHarness harness(GetClassId());
    ASSERT_NO_FATAL_FAILURE(harness.Start(CreateModel()));

    const auto memory = CreateOneTwoThree();
    ASSERT_TRUE(Succeeds(RunInferenceOver(harness, memory)));
    ASSERT_TRUE(Succeeds(RunInferenceOver(harness, memory)));
}

TEST_P(LocalEvaluatorTests, TestBatchedInferenceSingle)
{
    VerifySingleRequest(GetClassId(), CreateModel(), BatchedInference::kEnabled, RunInference);
}

TEST_P(LocalEvaluatorTests, TestBatchedInferenceMulti)
{
    ModelHarness harness(GetClassId());
    harness->SetShouldUseBatching(true);
    ASSERT_NO_FATAL_FAILURE(harness.Start(CreateModel()));

    std::vector<Future<void>> futuresToWaitOn;
    for (int seed = 0; seed < kManyRequests; ++seed) {
        futuresToWaitOn.push_back(RunInference(harness, seed));
    }
    for (const Future<void>& future : futuresToWaitOn) {
        ASSERT_TRUE(Succeeds(future));
    }
}

VOSSA_INSTANTIATE_TEST_SUITE_P(kEvaluatorArea, LocalEvaluatorTests,
                               testing::Values(std::tuple(kORTEvaluatorGuid, LoadType::kFromFile)));

} // namespace quvml::evaluatortests
