/*
 * Checks what an evaluator answers about its model's metadata, inputs and outputs: before and
 * during the loading, while a worker loads, after it, and when the runtime refuses a read. Most
 * models are loaded directly, one by a started worker. Two tests replace an entry of the runtime's
 * API for as long as a scoped object lives, one to look at the evaluator in the middle of a load
 * and one to make a read fail.
 */
#include "tests/onnxruntime/EvaluatorTest.h"

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>

namespace quvml::evaluatortests {
namespace {

using support::ScopedApiEntry;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using MetadataTest = EvaluatorTest;
using TensorDescriptionRef = InterfaceRef<ITensorFeatureDescription>;

constexpr auto kMetadataModel = "MetadataIdentityModel_fp32";

// Once it is loaded, the metadata model does answer for "foo" and "output", so emptiness here
// tells of an unfinished load and not of a wrong name.
void ExpectEmptyAnswers(const InterfaceRef<IMLEvaluatorMetadata>& metadata)
{
    EXPECT_THAT(metadata->GetMetadata(), IsEmpty());
    EXPECT_EQ(metadata->LookupMetadata("foo"), "");
    EXPECT_FALSE(metadata->GetInputDescription("input"));
    EXPECT_FALSE(metadata->GetOutputDescription("output"));
}

TEST_F(MetadataTest, IsEmptyUntilTheLoadingHasFinished)
{
    const auto evaluator = CreateComponent<ort::ORTEvaluator>();
    evaluator->SetModel(CreateAssetModel(kMetadataModel));
    ExpectEmptyAnswers(evaluator);

    // The last steps of the loading, which read the output's declaration twice, for the output's name and for its
    // description: the session and the input's description exist by now.
    int checks = 0;
    // The real entry is still called, so that the load goes on to its end. The count matters: if
    // the loading did not use this entry, the expectations inside would not run and the test would
    // pass without them.
    const ScopedApiEntry<&OrtApi::SessionGetOutputTypeInfo> checkMidway([&](auto... arguments) {
        ExpectEmptyAnswers(evaluator);
        ++checks;
        return support::GetRealApi().SessionGetOutputTypeInfo(arguments...);
    });
    evaluator->LoadModel();
    EXPECT_EQ(checks, 2);
}

TEST_F(MetadataTest, MayBeReadWhileTheWorkerLoads)
{
    ModelLoan loan;
    const auto evaluator = CreateComponent<ort::ORTEvaluator>();
    evaluator->SetModel(loan.Lend(CreateAssetModel(kMetadataModel)));
    const Future<void> started = evaluator->Start();

    // The future is left alone, so that nothing but the evaluator itself orders these reads after the worker's writes.
    const auto deadline = std::chrono::steady_clock::now() + support::kPatience;
    // Either answer ends the loop, and the lines after it ask for the others without waiting. An
    // evaluator that published its answers one by one could fail there.
    while (evaluator->GetMetadata().empty() && !evaluator->GetInputDescription("input")) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::yield();
    }
    EXPECT_EQ(evaluator->LookupMetadata("foo"), "bar baz");
    EXPECT_TRUE(evaluator->GetOutputDescription("output"));
    EXPECT_TRUE(Succeeds(started));
}

TEST_F(MetadataTest, IsEmptyForWhatTheModelLacks)
{
    const auto evaluator = LoadHere(CreateAssetModel("SimpleSumModel_int32"));
    const std::string log = support::LogOf([&] {
        EXPECT_THAT(evaluator->GetMetadata(), IsEmpty());
        EXPECT_EQ(evaluator->LookupMetadata("foo"), "");
    });
    EXPECT_EQ(log, "");
    EXPECT_FALSE(evaluator->GetInputDescription("Input"));
    EXPECT_FALSE(evaluator->GetInputDescription("output"));
    EXPECT_FALSE(evaluator->GetOutputDescription("input"));
}

TEST_F(MetadataTest, LogsAFailedReadAndAnswersWithWhatItHas)
{
    const auto evaluator = LoadHere(CreateAssetModel(kMetadataModel));
    int lookups = 0;
    // The counter spans both expectations: GetMetadata gets its first value and loses the next,
    // which leaves 1 entry, and the later LookupMetadata comes after the first call, so it is
    // refused outright.
    const ScopedApiEntry<&OrtApi::ModelMetadataLookupCustomMetadataMap> onlyFirstLookup([&](auto... arguments) {
        return lookups++ == 0 ? support::GetRealApi().ModelMetadataLookupCustomMetadataMap(arguments...)
                              : support::Refuse();
    });

    EXPECT_THAT(support::LogOf([&] { EXPECT_EQ(evaluator->GetMetadata().size(), 1); }),
                HasSubstr(std::string("ORTEvaluator::GetMetdata: ") + support::kRefusal));
    EXPECT_THAT(support::LogOf([&] { EXPECT_EQ(evaluator->LookupMetadata("foo"), ""); }),
                HasSubstr(std::string("ORTEvaluator::LookupMetadata: ") + support::kRefusal));
}

TEST_F(MetadataTest, AnOverridableInitializerIsAnOptionalInput)
{
    const auto evaluator = LoadHere(CreateAssetModel("overridable_offset"));
    EXPECT_THAT(TensorDescriptionRef(evaluator->GetInputDescription("offset"))->GetTensorShape(), ElementsAre(3));

    // Without an offset, 1 becomes 11, 21 and 31, so the model's default is {10, 20, 30}. A given
    // offset of 2 replaces it: 1 + 2 = 3.
    EXPECT_THAT(evaluator->Predict({{"input", MakeVector(1)}}, {}, {}),
                ElementsAre(HoldsTensor<float>({11, 21, 31}, {3})));
    EXPECT_THAT(evaluator->Predict({{"input", MakeVector(1)}, {"offset", MakeVector(2)}}, {}, {}),
                ElementsAre(HoldsVector(3)));
}

TEST_F(MetadataTest, DescribesInputsThatItCannotFeedEvenOnceTheEvaluatorIsGone)
{
    auto evaluator = LoadHere(CreateAssetModel("unusual_inputs"));
    for (const char* name : {"half", "sequence"}) {
        const FeatureContainerVector request{{name, MakeTensor<std::uint16_t>({0, 0, 0}, {3})}};
        EXPECT_THAT([&] { evaluator->Predict(request, {}, {}); }, IsRefused(eBadFeatureDescriptions));
        EXPECT_THAT([&] { evaluator->PredictBatched({request}, {}, {}); }, IsRefused(eBadFeatureDescriptions));
    }

    const TensorDescriptionRef symbolic(evaluator->GetInputDescription("symbolic"));
    const TensorDescriptionRef half(evaluator->GetInputDescription("half"));
    const TensorDescriptionRef sequence(evaluator->GetInputDescription("sequence"));
    evaluator = {};

    // A dimension without a fixed length is reported as the largest 64-bit value. An input whose
    // element type the library lacks keeps its shape but has an empty Guid for its type, and one
    // that is no tensor has neither.
    EXPECT_THAT(symbolic->GetTensorShape(), ElementsAre(std::numeric_limits<std::uint64_t>::max(), 3));
    EXPECT_THAT(half->GetTensorShape(), ElementsAre(3));
    EXPECT_EQ(half->GetTensorDataType(), Guid());
    EXPECT_THAT(sequence->GetTensorShape(), IsEmpty());
    EXPECT_EQ(sequence->GetTensorDataType(), Guid());
}

} // namespace
} // namespace quvml::evaluatortests
