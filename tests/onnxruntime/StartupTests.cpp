#include "customoperators/CustomOperatorRegistry.h"
#include "tests/onnxruntime/EvaluatorTest.h"

#include <quvml/CustomOpRegistrar.h>

#include <string>

namespace quvml::evaluatortests {
namespace {

using customoperators::CustomOpRegistrar;
using customoperators::GetRegisteredCustomOps;
using support::GetRealApi;
using support::ScopedApiEntry;
using testing::HasSubstr;
using testing::Pair;

constexpr auto kRefusedOperator = "Assertion `didInsertCustomOp` failed: Failed to register custom operator";
constexpr auto kNoEvaluatorYet = "No evaluator class is registered: call quvcore::config::RunInitializers first";
constexpr Guid kFirstId{"11111111-1111-1111-1111-111111111111"};
constexpr Guid kSecondId{"22222222-2222-2222-2222-222222222222"};

static_assert(ort::ChoosePoolThreadCount(1) == 1 && ort::ChoosePoolThreadCount(2) == 2);
static_assert(ort::ChoosePoolThreadCount(3) == 1 && ort::ChoosePoolThreadCount(16) == 14);

std::string LogOfRegistering(const char* name, const Guid& id)
{
    return support::LogOf([&] { const CustomOpRegistrar registrar(name, id); });
}

Result TryToCreateEvaluator()
{
    ModelLoan loan;
    return support::AwaitResult(CreatePreferredEvaluator(loan.Lend(CreateAdditionModel()), BatchedInference::kEnabled));
}

// One case, because none of its steps can be undone.
TEST(StartupTest, TheRegistryClosesAndThenEvaluatorsCanBeMade)
{
    const std::string log = support::LogOf([] {
        ModelLoan loan;
        const auto created = CreatePreferredEvaluator(loan.Lend(CreateAdditionModel()), BatchedInference::kEnabled);
        EXPECT_EQ(support::AwaitResult(created), quvcore::config::eClassNotFound);
        EXPECT_EQ(support::AwaitMessage(created), kNoEvaluatorYet);
    });
    EXPECT_EQ(log, std::string("quvml::CreatePreferredEvaluator: ") + kNoEvaluatorYet + " (0xA00F0001)\n");
    EXPECT_THAT(GetRegisteredCustomOps(), testing::IsEmpty());
    EXPECT_EQ(LogOfRegistering("early", kFirstId), "");
    EXPECT_THAT(LogOfRegistering("early", kSecondId), HasSubstr(kRefusedOperator));

    // Registered after the library's own initializers, and yet it runs before them.
    const quvcore::config::InitializerRegistrar definitions(
        "quvml::customoperatordefs::test", quvcore::config::EInitializerContextFlags::kHost,
        [] { return LogOfRegistering("defined", kSecondId).empty(); }, {}, {}, {});

    int environments = 0;
    const ScopedApiEntry<&OrtApi::CreateEnvWithGlobalThreadPools> checkOrder([&](auto... arguments) {
        ++environments;
        EXPECT_THAT(LogOfRegistering("late", kFirstId), HasSubstr(kRefusedOperator));
        EXPECT_EQ(TryToCreateEvaluator(), quvcore::config::eClassNotFound);
        return GetRealApi().CreateEnvWithGlobalThreadPools(arguments...);
    });
    EXPECT_EQ(quvcore::config::RunInitializers(), quvcore::kSuccess);
    EXPECT_EQ(quvcore::config::RunInitializers(), quvcore::kSuccess);

    EXPECT_EQ(environments, 1);
    EXPECT_EQ(TryToCreateEvaluator(), quvcore::kSuccess);
    EXPECT_THAT(GetRegisteredCustomOps(),
                testing::UnorderedElementsAre(Pair("early", kFirstId), Pair("defined", kSecondId)));
}

} // namespace
} // namespace quvml::evaluatortests
