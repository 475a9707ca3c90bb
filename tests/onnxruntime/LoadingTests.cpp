/*
 * Loads models through the public creation function and directly through LoadHere, and checks what
 * a load sets up, logs and refuses. Replaced runtime entries record or refuse single calls, which
 * shows the session options, thread pools and profiling without looking into a session. Failures
 * of the creation arrive through the returned future and are logged as well, so tests often run a
 * load inside LogOf and check both. The base fixture refuses DirectML, so a load that tries the
 * GPU ends on the CPU and says so in its log. Differences between the host's input descriptions
 * and the model are only logged and do not stop a load.
 */
#include "tests/onnxruntime/EvaluatorTest.h"

#include <quvcore/classref/Mocks.h>
#include <quvcore/utility/CPUCount.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace quvml::evaluatortests {
namespace {

using quvcore::classref::NiceMock;
using support::LogOf;
using support::ScopedApiEntry;
using testing::HasSubstr;
using testing::Not;
using testing::Return;
using LoadingTest = EvaluatorTest;

// The answer makes a load go straight to the CPU, without the attempt at a GPU that the other
// models get.
class CpuOnlyModel : public tests::ModelMock {
public:
    bool DoesSupportGPUInference() const override { return false; }
};

class ModelWithoutOnnx : public tests::ModelMock {
protected:
    // Only the plain model interface is found. A query for the interface that gives access to the
    // ONNX bytes fails, even though the mock has such bytes.
    void* QueryMap(const _GUID& id) override { return FindPart<IMLModel>(this, id); }
};

TEST_F(LoadingTest, ThePreferredEvaluatorBatchesWhenAskedTo)
{
    for (const auto batching : {BatchedInference::kEnabled, BatchedInference::kDisabled}) {
        ModelLoan loan;
        const auto evaluator = support::Await(CreatePreferredEvaluator(loan.Lend(CreateAdditionModel()), batching));
        // The preferred evaluator must also offer its metadata through a second interface.
        EXPECT_TRUE(InterfaceRef<IMLEvaluatorMetadata>(evaluator));

        // While paused, the evaluator collects all the requests. Otherwise it could run the first
        // ones before a batch is full, and the number of runs would depend on timing.
        evaluator->Pause();
        std::vector<Future<FeatureContainerVector>> requests;
        while (requests.size() < kBatchSize) {
            requests.push_back(evaluator->QueueFeatures(MakeAddition(1, 2)));
        }
        std::size_t runs = 0;
        // The counter goes in before the evaluator resumes, so no run is missed.
        const ScopedApiEntry<&OrtApi::Run> countRuns([&](auto... arguments) {
            ++runs;
            return support::GetRealApi().Run(arguments...);
        });
        evaluator->Resume();

        for (const auto& request : requests) {
            EXPECT_THAT(support::Await(request), testing::ElementsAre(HoldsVector(3)));
        }
        // Eight requests fill one batch of kBatchSize and need one run; without batching each
        // request has its own.
        EXPECT_EQ(runs, batching == BatchedInference::kEnabled ? 1 : kBatchSize);
    }
}

TEST_F(LoadingTest, FixesTheBatchDimension)
{
    // Two rows fit neither the 1 row of the unbatched session nor the 8 of the batched one, so
    // both runs must be refused. The number in the runtime's message shows which size the load
    // fixed.
    const utility::BatchRows twoRows(2, MakeAddition(1, 2));
    for (const bool useBatching : {false, true}) {
        const auto evaluator = LoadHere(CreateAdditionModel(), useBatching);
        const std::string expected = "Expected: " + std::to_string(useBatching ? kBatchSize : 1);
        EXPECT_THAT([&] { evaluator->PredictBatched(twoRows, {}, {}); },
                    testing::ThrowsMessage<Ort::Exception>(HasSubstr(expected)));
    }
}

TEST_F(LoadingTest, SessionsShareThePoolsOfAnEnvironmentThatAFailureLeavesInPlace)
{
    {
        // If the call that gives up the session's own threads fails, the options must fail too, as
        // otherwise a session would quietly start its own pools.
        const ScopedApiEntry<&OrtApi::DisablePerSessionThreads> failing;
        Ort::SessionOptions options;
        EXPECT_THROW(ort::ConfigureSessionOptions(options, 1, ort::Provider::kCPU), Ort::Exception);
    }
    std::vector<int> poolSizes;
    const auto recordPoolSizeFor = [&](auto entry) {
        // The entry is a pointer to a member of the runtime's table. One function can thus serve
        // both pools, recording the size and then calling the real function of the same name.
        return [&poolSizes, entry](OrtThreadingOptions* threading, int size) {
            poolSizes.push_back(size);
            return (support::GetRealApi().*entry)(threading, size);
        };
    };
    const ScopedApiEntry<&OrtApi::SetGlobalInterOpNumThreads> interOp(
        recordPoolSizeFor(&OrtApi::SetGlobalInterOpNumThreads));
    const ScopedApiEntry<&OrtApi::SetGlobalIntraOpNumThreads> intraOp(
        recordPoolSizeFor(&OrtApi::SetGlobalIntraOpNumThreads));
    const ScopedApiEntry<&OrtApi::SetGlobalSpinControl> failing([](OrtThreadingOptions*, int allowSpinning) {
        // A value of 0 keeps idle pool threads from spinning while they wait for work.
        EXPECT_EQ(allowSpinning, 0);
        // The refusal comes after both sizes are recorded, so the initialization fails only once
        // the pools are configured.
        return support::Refuse();
    });
    EXPECT_THROW(ort::InitializeOrt(), Ort::Exception);
    const auto poolSize = static_cast<int>(ort::ChoosePoolThreadCount(quvcore::utility::CPUCount()));
    EXPECT_THAT(poolSizes, testing::ElementsAre(poolSize, poolSize));
    // Setting the spin control still fails at this point. The load works because it uses the
    // environment that is already in place instead of creating one.
    ExpectItAdds(LoadHere(CreateAdditionModel()));
}

TEST_F(LoadingTest, SessionsAreFullyOptimisedAndRunSequentiallyOverTheArena)
{
    std::vector<std::string> calls;
    // Each recorder returns a null status, which means success, and does not call the real
    // function. The options themselves therefore stay unchanged, and only the sequence of calls
    // counts.
    const auto record = [&](std::string call) {
        calls.push_back(std::move(call));
        return nullptr;
    };
    const ScopedApiEntry<&OrtApi::SetSessionGraphOptimizationLevel> level(
        [&](OrtSessionOptions*, GraphOptimizationLevel value) { return record("level " + std::to_string(value)); });
    const ScopedApiEntry<&OrtApi::EnableCpuMemArena> arena([&](OrtSessionOptions*) { return record("arena"); });
    const ScopedApiEntry<&OrtApi::EnableMemPattern> pattern([&](OrtSessionOptions*) { return record("pattern"); });
    const ScopedApiEntry<&OrtApi::SetSessionExecutionMode> mode(
        [&](OrtSessionOptions*, ExecutionMode value) { return record("mode " + std::to_string(value)); });
    const ScopedApiEntry<&OrtApi::AddFreeDimensionOverride> batch(
        [&](OrtSessionOptions*, const char* denotation, std::int64_t size) {
            return record(denotation + (" " + std::to_string(size)));
        });

    Ort::SessionOptions options;
    ort::ConfigureSessionOptions(options, static_cast<std::int64_t>(kBatchSize), ort::Provider::kCPU);
    // The level 99 is the one that enables all optimizations, and the mode 0 is sequential
    // execution. The comparison includes the order, so moving a call within
    // ConfigureSessionOptions breaks this test. The size of the batch is bound to the denotation
    // DATA_BATCH, not to the name of an input.
    EXPECT_THAT(calls, testing::ElementsAre("level 99", "arena", "pattern", "mode 0",
                                            "DATA_BATCH " + std::to_string(kBatchSize)));
}

TEST_F(LoadingTest, BytesThatAreNoModelFailTheCreationWithTheRuntimesMessage)
{
    const auto whole = ReadAsset("simple_addition.onnx");
    const auto truncated = RecycledMemory::Create(0);
    // Half the file is shared without a copy, which ends the model in the middle of its graph.
    truncated->AttachToExternalBuffer(whole, whole->Buffer(), whole->Size() / 2);
    const auto random = RecycledMemory::Create(1000);
    // The generator has its default seed, so the bytes are the same in every run.
    std::generate_n(random->Buffer(), random->Size(), std::mt19937());

    // An empty sequence of bytes is a valid protobuf message without fields. It therefore gets
    // past the parser and fails for its missing graph, unlike the other two. The map is ordered by
    // address, and the order of the cases does not matter.
    const std::map<std::shared_ptr<RecycledMemory>, std::string> messages{
        {RecycledMemory::Create(0), "No graph was found"},
        {truncated, "protobuf parsing failed"},
        {random, "protobuf parsing failed"},
    };
    for (const auto& [bytes, message] : messages) {
        const auto model = CreateAdditionModel();
        ON_CALL(*model.Get(), GetONNXMLModel).WillByDefault(Return(bytes));
        ON_CALL(*model.Get(), GetName).WillByDefault(Return("unreadable"));
        // A lambda can capture this reference with any compiler, which is not so for the
        // structured binding.
        const std::string& expected = message;
        const std::string log = LogOf([&] {
            ModelLoan loan;
            const auto created = CreatePreferredEvaluator(loan.Lend(model), BatchedInference::kDisabled);
            EXPECT_THAT([&] { support::Await(created); }, testing::ThrowsMessage<Ort::Exception>(HasSubstr(expected)));
        });
        // The log must name the model as well as the cause, so that a host with several models can
        // tell which one failed.
        EXPECT_THAT(log, testing::ContainsRegex("quvml::LoadModel \\(unreadable\\): .*" + message));
    }
}

TEST_F(LoadingTest, AModelWithoutBytesFailsTheCreation)
{
    const auto withoutAccessor = NiceMock<ModelWithoutOnnx>::Create();
    // The bytes are present on purpose: the creation has to fail because they cannot be reached,
    // not because there are none.
    ON_CALL(*withoutAccessor.Get(), GetONNXMLModel).WillByDefault(Return(ReadAsset("simple_addition.onnx")));

    // The first model offers the bytes but returns a null pointer for them, and the second does
    // not offer them at all. Both must end with the same result.
    for (const auto& model : Vector<InterfaceRef<IMLModel>>{NiceMock<tests::ModelMock>::Create(), withoutAccessor}) {
        const std::string log = LogOf([&] {
            ModelLoan loan;
            const auto created = CreatePreferredEvaluator(loan.Lend(model), BatchedInference::kDisabled);
            EXPECT_THAT([&] { support::Await(created); }, support::ThrowsResult<SetModelException>(eNoModel));
        });
        EXPECT_THAT(log, HasSubstr("quvml::LoadModel (ModelMock): Exception in quvml::IMLEvaluatorPrivate::SetModel"));
    }
}

TEST_F(LoadingTest, EveryFailureOfTheSetUpOrStartFailsTheCreationWithAMessageLoggedOnce)
{
    constexpr auto kEmptyModel = "The model reference is empty: pass the model to evaluate";
    const auto unnamed = CreateAdditionModel();
    // An exception from outside the library has no result code of its own, so the creation must
    // report it as a generic failure with its message.
    ON_CALL(*unnamed.Get(), GetName).WillByDefault(testing::Throw(std::runtime_error("no name")));
    const auto withoutInputs = CreateAdditionModel();
    // This exception has a code but no message. The code must be kept, and a general message takes
    // the place of the missing one.
    ON_CALL(*withoutInputs.Get(), GetInputFeatureDescriptions)
        .WillByDefault(testing::Throw(quvcore::config::quv_exception(eBadFeature)));
    struct Case {
        const char* name;
        InterfaceRef<IMLModel> model;
        bool refuseSessionOptions;
        Result result;
        std::string message;
    };
    const Case cases[] = {
        {"empty model", {}, false, quvcore::config::eNullPointer, kEmptyModel},
        {"evaluator not made", CreateAdditionModel(), true, quvcore::config::eGenericFailure, support::kRefusal},
        {"name throws", unnamed, false, quvcore::config::eGenericFailure, "no name"},
        {"inputs throw without a message", withoutInputs, false, eBadFeature,
         "The evaluator could not be set up or started"},
    };
    for (const Case& failure : cases) {
        SCOPED_TRACE(failure.name);
        // The optional limits the refusal to the one case that asks for it, and its end at the
        // close of each round gives the real entry back.
        std::optional<ScopedApiEntry<&OrtApi::CreateSessionOptions>> refusal;
        if (failure.refuseSessionOptions) {
            refusal.emplace();
        }
        const std::string log = LogOf([&] {
            // The creation itself must not throw: each failure has to come through the future.
            const auto created = CreatePreferredEvaluator(failure.model, BatchedInference::kDisabled);
            EXPECT_EQ(support::AwaitResult(created), failure.result);
            EXPECT_EQ(support::AwaitMessage(created), failure.message);
        });
        EXPECT_THAT(log, testing::StartsWith("quvml::CreatePreferredEvaluator: " + failure.message));
        // The failure passes through several layers before it reaches the future, and one newline
        // shows that only one of them logs it.
        EXPECT_EQ(std::ranges::count(log, '\n'), 1) << log;
    }
}

TEST_F(LoadingTest, PredictsOnlyOnceLoadedAndLoadsOnlyOnce)
{
    const auto evaluator = CreateComponent<ort::ORTEvaluator>();
    const auto load = [&] { evaluator->LoadModel(); };
    EXPECT_THAT(load, support::ThrowsResult<SetModelException>(eNoModel));

    evaluator->SetModel(CreateAdditionModel());
    // Having a model is not enough; until it is loaded, both ways to predict refuse with the same
    // code as a missing model.
    EXPECT_THAT([&] { evaluator->Predict(MakeAddition(1, 2), {}, {}); }, IsRefused(eNoModel));
    EXPECT_THAT([&] { evaluator->PredictBatched({MakeAddition(1, 2)}, {}, {}); }, IsRefused(eNoModel));

    load();
    // The first load uses up the model that was set, so a second one finds none. Its refusal
    // leaves the loaded session usable, as the addition after it shows.
    EXPECT_THAT(load, support::ThrowsResult<SetModelException>(eNoModel));
    ExpectItAdds(evaluator);
}

TEST_F(LoadingTest, TriesTheGpuOnlyForAModelThatAllowsIt)
{
    // The fixture has no DirectML, so the trace of the fallback is the sign that the GPU was
    // tried.
    EXPECT_THAT(LogOf([] { ExpectItAdds(LoadHere(CreateAdditionModel())); }), HasSubstr(kFallbackTrace));

    const ModelMockRef cpuOnly = NiceMock<CpuOnlyModel>::Create();
    ON_CALL(*cpuOnly.Get(), GetONNXMLModel).WillByDefault(Return(ReadAsset("simple_addition.onnx")));
    // The log must be completely empty: a model that rules out the GPU has nothing to fall back
    // from.
    EXPECT_EQ(LogOf([&] { ExpectItAdds(LoadHere(cpuOnly)); }), "");
}

TEST_F(LoadingTest, ProfilesOnlyForTheExactSettingAndUnderAPlainFileName)
{
    std::vector<std::filesystem::path> prefixes;
    // The prefix is only recorded and profiling never really starts, so no files are written.
    const ScopedApiEntry<&OrtApi::EnableProfiling> recordPrefix([&](OrtSessionOptions*, const ORTCHAR_T* prefix) {
        prefixes.emplace_back(prefix);
        return nullptr;
    });
    const auto model = CreateAdditionModel();
    ON_CALL(*model.Get(), GetName).WillByDefault(Return("../ü\\<>:\"|?*\n v1.2"));

    LoadHere(model);
    // The comparison is exact: another case, a trailing space, a 1 or an empty text leaves
    // profiling off.
    for (const char* text : {"True", "true ", "1", ""}) {
        SetSetting(kProfileSetting, text);
        LoadHere(model);
    }
    EXPECT_THAT(prefixes, testing::IsEmpty());

    SetSetting(kProfileSetting, "true");
    LoadHere(model);
    // The slash and the nine characters from the backslash to the line break each become an
    // underscore, while the dots, the ü and the space remain. The name can therefore not lead out
    // of the working directory. One element also means that the CPU fallback does not enable
    // profiling again.
    EXPECT_THAT(prefixes, testing::ElementsAre(std::filesystem::path(u"profile_.._ü_________ v1.2")));
}

/// A description of no tensor.
InterfaceRef<IFeatureDescription> DescribeNameOnly(const char* name)
{
    // Only the name is set up; the mock does not present itself as a description of a tensor.
    auto description = NiceMock<tests::FeatureDescriptionMock>::Create();
    ON_CALL(*description.Get(), GetName).WillByDefault(Return(name));
    return description;
}

/// What a load logs on the host's input descriptions, with the batching on: the batches that need padding are those
/// that such a difference fails.
std::vector<std::string> ReportOnDescriptions(const char* model, const FeatureDescriptions& inputs)
{
    const std::string log = LogOf([&] { LoadHere(CreateAssetModel(model, inputs), true); });
    // The shared start of the lines is cut off, so the expected texts begin right after the word
    // "host".
    return support::LinesAfter(log, "quvml::OrtEvaluator::LoadModel: the host");
}

TEST_F(LoadingTest, LogsEachDifferenceOfTheHostsInputDescriptionsFromTheModels)
{
    const auto describe = [](const char* name, Shape shape = {3}, Guid type = features::kFloat32TensorFeatureType) {
        return tests::CreateDescription(name, shape, type);
    };
    struct Case {
        const char* mDescriptions;
        const char* mModel;
        FeatureDescriptions mInputs;
        std::vector<std::string> mLines;
    };
    // A case without lines must log no difference. An empty list of descriptions is not compared
    // at all, whereas a list that lacks one required input is reported. An input with a default
    // may be left out, and an open dimension accepts any size, such as the 5 in {5, 3}. An input
    // that differs in type and shape gets two lines, the type first.
    const std::vector<Case> cases{
        {"the model's", "simple_addition", {describe("input1"), describe("input2")}, {}},
        {"none", "simple_addition", {}, {}},
        {"without the input that has a default", "overridable_offset", {describe("input")}, {}},
        {"with a size for an open dimension, and any for inputs that no request can give",
         "unusual_inputs",
         {describe("symbolic", {5, 3}), describe("half", {4}), describe("sequence", {})},
         {}},
        {"other shapes",
         "simple_addition",
         {describe("input1", {4}), describe("input2", {1, 3})},
         {R"( describes input "input1" with shape {4} where the model wants {3})",
          R"( describes input "input2" with shape {1, 3} where the model wants {3})"}},
        {"other element types",
         "simple_addition",
         {describe("input1", {2}, features::kDoubleTensorFeatureType), describe("input2", {3}, Guid::CreateUnique())},
         {R"( describes input "input1" with elements of double where the model has float)",
          R"( describes input "input1" with shape {2} where the model wants {3})",
          R"( describes input "input2" with elements of an unknown type where the model has float)"}},
        {"an input too many",
         "simple_addition",
         {describe("input1"), describe("input2"), describe("input3")},
         {R"( describes input "input3", which is not an input of the model)"}},
        {"an input too few",
         "simple_addition",
         {describe("input2")},
         {R"( does not describe input "input1", which the model needs)"}},
        {"an empty one and one of no tensor",
         "simple_addition",
         {{}, DescribeNameOnly("input2"), describe("input1")},
         {"'s input description 0 is empty", R"( does not describe input "input2" as a tensor)"}},
    };
    for (const auto& [descriptions, model, inputs, lines] : cases) {
        SCOPED_TRACE(descriptions);
        // The lines must match in number and order, so an additional report fails the case too.
        EXPECT_THAT(ReportOnDescriptions(model, inputs), testing::ElementsAreArray(lines));
    }
}

TEST_F(LoadingTest, LoadsWhateverTheHostsDescriptionsThrowWhenTheyAreCompared)
{
    const auto model = CreateAdditionModel();
    const auto failing = NiceMock<tests::FeatureDescriptionMock>::Create();
    ON_CALL(*failing.Get(), GetName)
        .WillByDefault(testing::Throw(
            quvcore::config::quv_exception("The host's name is gone", quvcore::config::eGenericFailure)));
    // The exception comes from the description, once the comparison asks for its name, and not
    // from the model.
    ON_CALL(*model.Get(), GetInputFeatureDescriptions).WillByDefault(Return(FeatureDescriptions{failing}));

    // The comparison only helps to explain later failures, so its own failure is logged and the
    // session must still load and predict.
    const std::string log = LogOf([&] { ExpectItAdds(LoadHere(model)); });
    EXPECT_THAT(log, HasSubstr("quvml::OrtEvaluator::LoadModel: The host's name is gone"));
}

TEST_F(LoadingTest, LogsAFailureToEndTheProfiling)
{
    // The refusal is in place for both loads, so the difference between their logs comes from the
    // setting alone.
    const ScopedApiEntry<&OrtApi::SessionEndProfiling> failing;
    const auto isLogged = HasSubstr(std::string("ORTEvaluator::~ORTEvaluator: ") + support::kRefusal);
    // The returned evaluator is dropped at once, which runs its destructor while the log is still
    // being captured.
    const auto loadAndDestroy = [] { LoadHere(CreateAdditionModel()); };
    EXPECT_THAT(LogOf(loadAndDestroy), Not(isLogged));

    SetSetting(kProfileSetting, "true");
    // Profiling ends in the destructor, which logs the failure instead of letting an exception
    // escape.
    EXPECT_THAT(LogOf(loadAndDestroy), isLogged);
}

} // namespace
} // namespace quvml::evaluatortests
