#include "verification/ModelHarness.h"
#include "verification/features/FeatureDescriptionMock.h"
#include "verification/features/FeatureTypeName.h"

#include <quvml/FeatureTypes.h>

#include <vossa/vossa.h>

#include <array>
#include <cstdint>
#include <tuple>

VOSSA_TAGS("vorpa");

namespace quvml::evaluatortests {
namespace {

using namespace features;

/// The inputs are the seed times each factor, and the output is the seed times their sum.
template <class T, class Comparison>
Future<void> RunSum(ModelHarness& harness, int seed, const std::array<T, 3>& factors, Comparison comparison)
{
    const auto s = static_cast<T>(seed);
    const auto [first, second, third] = factors;
    return harness.RunInference({{"input", MakeTensor<T>({s * first, s * second, s * third}, {3})}},
                                testing::ElementsAre(HoldsTensor<T>({s * (first + second + third)}, {1}, comparison)));
}

} // namespace

/// The parameter is the evaluator's class and the feature type of the model's input and output.
class SimpleSumModelTypedTests : public vossa::ParamTestBase<std::tuple<Guid, Guid>> {
protected:
    static Guid GetClassId() { return std::get<0>(GetParam()); }

    static ModelMockRef CreateModel()
    {
        const Guid type = std::get<1>(GetParam());
        return CreateAssetModel("SimpleSumModel_" + tests::FeatureTypeName(type),
                                {tests::CreateDescription("input", {3}, type)},
                                {tests::CreateDescription("output", {1}, type)});
    }

    static Future<void> RunInference(ModelHarness& harness, int seed)
    {
        const Guid type = std::get<1>(GetParam());
        if (type == kDoubleTensorFeatureType) {
            return RunSum<double>(harness, seed, {1.1, 2.2, 3.3}, tests::DoubleNearFP16());
        }
        if (type == kFloat32TensorFeatureType) {
            return RunSum<float>(harness, seed, {1.1F, 2.2F, 3.3F}, tests::FloatNearFP16());
        }
        if (type == kInt32TensorFeatureType) {
            return RunSum<std::int32_t>(harness, seed, {1, 2, 3}, testing::Eq());
        }
        if (type == kInt64TensorFeatureType) {
            return RunSum<std::int64_t>(harness, seed, {1, 2, 3}, testing::Eq());
        }
        return quvcore::async::MakeExceptionalFuture<void>(
            quvcore::config::quv_exception(quvcore::config::eUnsupportedType));
    }
};

TEST_P(SimpleSumModelTypedTests, TestInferenceSingle)
{
    VerifySingleRequest(GetClassId(), CreateModel(), BatchedInference::kDisabled, RunInference);
}

TEST_P(SimpleSumModelTypedTests, TestBatchedInferenceSingle)
{
    VerifySingleRequest(GetClassId(), CreateModel(), BatchedInference::kEnabled, RunInference);
}

TEST_P(SimpleSumModelTypedTests, TestBatchedInferenceMulti)
{
    VerifyManyRequests(GetClassId(), CreateModel(), -kManyRequests / 2, RunInference);
}

VOSSA_INSTANTIATE_TEST_SUITE_P(kEvaluatorArea, SimpleSumModelTypedTests,
                               testing::Combine(testing::Values(kORTEvaluatorGuid),
                                                testing::Values(kDoubleTensorFeatureType, kInt32TensorFeatureType,
                                                                kInt64TensorFeatureType, kFloat32TensorFeatureType)),
                               [](const auto& run) { return tests::FeatureTypeName(std::get<1>(run.param)); });

} // namespace quvml::evaluatortests
