#pragma once

#include "onnxruntime/ORTEvaluator.h"
#include "tests/Support.h"
#include "tests/onnxruntime/ScopedApiEntry.h"
#include "verification/ModelHarness.h"
#include "verification/features/FeatureDescriptionMock.h"

#include <quvml/FeatureTypes.h>
#include <quvml/Results.h>

#include <quvcore/config/Initializers.h>
#include <quvcore/debug/DebugDatabase.h>

#include <cstddef>
#include <string>

namespace quvml::evaluatortests {

inline constexpr std::size_t kBatchSize = 8;
inline constexpr auto kProfileSetting = "VORPA.ORT.ProfileModels";
inline constexpr auto kFallbackTrace = "Falling back to CPU ORT evaluation";

/// An initialized library whose sessions run on the CPU and whose batches have `kBatchSize` rows, with or without a
/// graphics card.
class EvaluatorTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(quvcore::config::RunInitializers(), quvcore::kSuccess);
        SetSetting("quvml.BatchSizeMultiplier", "1");
    }

    void TearDown() override { quvcore::debug::DebugDatabase::Instance().RemoveEntry(kProfileSetting); }

    static void SetSetting(const char* key, const char* text)
    {
        quvcore::debug::DebugDatabase::Instance().SetEntry(key, text);
    }

private:
    support::ScopedApiEntry<&OrtApi::GetExecutionProviderApi> mNoDirectML;
};

inline InterfaceRef<IFeatureDescription> DescribeVector(const char* name)
{
    return tests::CreateDescription(name, {3}, features::kFloat32TensorFeatureType);
}

inline IMLFeatureRef MakeVector(float value)
{
    return MakeTensor<float>({value, value, value}, {3});
}

inline testing::Matcher<FeatureContainer> HoldsVector(float value)
{
    return HoldsTensor<float>({value, value, value}, {3});
}

inline ModelMockRef CreateAdditionModel()
{
    return CreateAssetModel("simple_addition", {DescribeVector("input1"), DescribeVector("input2")});
}

inline FeatureContainerVector MakeAddition(float left, float right)
{
    return {{"input1", MakeVector(left)}, {"input2", MakeVector(right)}};
}

/// An evaluator without a worker: the test loads, predicts and destroys on its own thread.
inline InterfaceRef<ort::ORTEvaluator> LoadHere(const ModelMockRef& model, bool useBatching = false)
{
    auto evaluator = CreateComponent<ort::ORTEvaluator>();
    evaluator->SetModel(model);
    evaluator->SetShouldUseBatching(useBatching);
    evaluator->LoadModel();
    return evaluator;
}

inline void ExpectItAdds(const InterfaceRef<ort::ORTEvaluator>& evaluator)
{
    EXPECT_THAT(evaluator->Predict(MakeAddition(1, 2), {}, {}), testing::ElementsAre(HoldsVector(3)));
}

/// Matches a callable that fails for memory with a message that has `text` in it: memory that ran out inside the
/// runtime comes with the runtime's message.
inline auto FailsForMemoryWith(const std::string& text)
{
    using quvcore::config::quv_exception;
    return testing::Throws<quv_exception>(
        testing::AllOf(testing::Property(&quv_exception::GetResult, quvcore::config::eBadAllocException),
                       testing::Property(&quv_exception::what, testing::HasSubstr(text))));
}

/// Matches a callable that refuses a prediction with this code.
inline auto IsRefused(Result result = eBadFeature)
{
    return support::ThrowsResult<PredictException>(result);
}

} // namespace quvml::evaluatortests
