/*
 * Runs model loads against scripted graphics calls and a mocked DirectML provider, so that each
 * step on the way to a GPU session can be made to fail without a graphics card. The fixture starts
 * with every step succeeding, and a test then breaks one of them through the script, the provider
 * members or a replaced runtime entry. Most tests read the log of a load that also predicts, which
 * shows both the cause of the failure and that the CPU fallback still computes. A missing DXGI
 * factory is the exception: it fails the creation instead of falling back.
 */
#include "onnxruntime/win/DirectMLProvider.h"
#include "tests/onnxruntime/EvaluatorTest.h"
#include "utility/Diagnostics.h"

#include <quvml/graphics/DirectML.h>
#include <quvml/graphics/ScopedScript.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace quvml::evaluatortests {
namespace {

namespace fs = std::filesystem;
using graphics::software::Call;
using support::GetRealApi;
using support::LogOf;
using support::ScopedApiEntry;
using testing::AllOf;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

// Precedes the message of a failure that a load catches, so a load that reaches its GPU session
// must not log it.
constexpr auto kLoadLabel = "quvml::OrtEvaluator::LoadModel: ";

// The runtime's table holds plain function pointers, which cannot carry a mock, so the mock is
// reached through this global. The fixture points it at its own member before each test, and it is
// valid only during that fixture's life.
testing::MockFunction<OrtStatus*(OrtSessionOptions*, IDMLDevice*, ID3D12CommandQueue*)>* gAppendProvider = nullptr;

// Only the second entry is filled, the one that takes a device and a command queue. Its lambda
// captures nothing and therefore converts to a function pointer.
const OrtDmlApi kDirectMLApi{nullptr, [](auto... arguments) { return gAppendProvider->Call(arguments...); }};

/// A machine on which every step towards DirectML succeeds. The provider is only said to be appended, so a session
/// still computes on the CPU.
class DirectMLTest : public EvaluatorTest {
protected:
    DirectMLTest()
    {
        gAppendProvider = &mAppendProvider;
        // The description has letters outside ASCII, so that the trace of the selected GPU also
        // tests the conversion of the text.
        mScript.SetAdapters({{.mDescription = L"Schnelle Größe"}});
        mScript.SetResult(Call::kCreateDirectMLDevice, S_OK);
        // The failure traces that ExpectSetUpFailure looks for need this level.
        quvcore::debug::SetTraceLevel(kTraceCategory, kTraceFailure);
    }

    ~DirectMLTest() override
    {
        quvcore::debug::SetTraceLevel(kTraceCategory, quvcore::debug::kDefaultTraceLevel);
        // The members are still alive in this body, so whatever is counted here was left behind by
        // the loads of the test.
        EXPECT_EQ(graphics::software::LiveObjectCount(), 0);
    }

    static std::string LogOfWorkingLoad()
    {
        // The prediction 1 + 2 = 3 runs inside the logged call, and the evaluator is destroyed
        // there too, so the log covers its whole life.
        return LogOf([] { ExpectItAdds(LoadHere(CreateAdditionModel())); });
    }

    // The failing step runs twice, first directly for the type and result of the exception and
    // then within a load for the log. The scripted failure must therefore last for more than one
    // call.
    static void ExpectSetUpFailure(const std::string& trace, Result result)
    {
        SCOPED_TRACE(trace);
        Ort::SessionOptions options;
        EXPECT_THAT([&] { ort::AppendDirectMLProvider(options); },
                    support::ThrowsResult<ort::DMLSetupException>(result));
        EXPECT_THAT(LogOfWorkingLoad(),
                    AllOf(HasSubstr("[quvmachinelearning] " + trace + "\r\n"),
                          HasSubstr(kLoadLabel + std::string("DML setup exception")), HasSubstr(kFallbackTrace)));
    }

    static void ExpectFallbackAfterRefusal()
    {
        EXPECT_THAT(LogOfWorkingLoad(),
                    AllOf(HasSubstr(kLoadLabel + std::string(support::kRefusal)), HasSubstr(kFallbackTrace)));
    }

    /// What loading and predicting once leaves in the working directory with profiling on.
    static std::vector<std::string> ListProfiles()
    {
        const fs::path previous = fs::current_path();
        // Profiles are written relative to the working directory, which belongs to the whole
        // process. A folder of its own keeps files from elsewhere out of the list.
        const fs::path folder = fs::temp_directory_path() / Guid::CreateUnique().ToString();
        fs::create_directory(folder);
        fs::current_path(folder);
        SetSetting(kProfileSetting, "true");
        // An exception is caught here as a test failure, so the next line still restores the
        // working directory.
        EXPECT_NO_THROW(LogOfWorkingLoad());
        fs::current_path(previous);

        std::vector<std::string> names;
        for (const auto& file : fs::directory_iterator(folder)) {
            EXPECT_GT(file.file_size(), 0);
            names.push_back(file.path().filename());
        }
        fs::remove_all(folder);
        return names;
    }

    graphics::software::ScopedScript mScript;
    // Without an expectation a call returns null, which the runtime's callers read as success.
    testing::NiceMock<std::remove_pointer_t<decltype(gAppendProvider)>> mAppendProvider;
    bool mHasProvider = true;
    const OrtDmlApi* mApi = &kDirectMLApi;

private:
    // The base fixture replaces the same entry with one that refuses. This member is constructed
    // later and destroyed earlier, so its replacement holds during the test.
    ScopedApiEntry<&OrtApi::GetExecutionProviderApi> mProviderApi{
        [this](const char* name, std::uint32_t version, const void** api) {
            EXPECT_STREQ(name, "DML");
            EXPECT_EQ(version, 16);
            *api = mApi;
            // The table pointer and the status are set independently, which allows a success
            // without a table. Both members are read at each call, so a test may change them
            // between loads.
            return mHasProvider ? nullptr : support::Refuse();
        }};
};

TEST_F(DirectMLTest, AppendsTheProviderAndThenWithdrawsTheMemoryPattern)
{
    bool isAppended = false;
    bool hasMemoryPattern = true;
    EXPECT_CALL(mAppendProvider, Call(testing::NotNull(), testing::NotNull(), testing::NotNull()))
        .WillOnce(testing::DoAll(testing::Assign(&isAppended, true), testing::ReturnNull()));
    // The check of isAppended fixes the order, and the real function then runs so that the options
    // are really changed.
    const ScopedApiEntry<&OrtApi::DisableMemPattern> disable([&](OrtSessionOptions* options) {
        EXPECT_TRUE(isAppended);
        hasMemoryPattern = false;
        return GetRealApi().DisableMemPattern(options);
    });
    // The name of the selected GPU is traced as progress, which the level set by the fixture
    // leaves out.
    quvcore::debug::SetTraceLevel(kTraceCategory, kTraceProgress);

    EXPECT_THAT(LogOfWorkingLoad(), AllOf(HasSubstr("Selected GPU: Schnelle Größe\r\n"), Not(HasSubstr(kLoadLabel)),
                                          Not(HasSubstr(kFallbackTrace))));
    EXPECT_FALSE(hasMemoryPattern);
}

TEST_F(DirectMLTest, FallsBackWithoutAHardwareAdapter)
{
    // An adapter that is only software does not count as a GPU, so the search ends without a
    // result.
    mScript.SetAdapters({{.mFlags = DXGI_ADAPTER_FLAG_SOFTWARE}});
    ExpectSetUpFailure("Failed to find high performance GPU device", quvcore::config::eGenericFailure);
}

TEST_F(DirectMLTest, FallsBackWhenAStepTowardsTheDeviceFails)
{
    // The steps stand in the order in which they are taken. The traces print the HRESULT as a
    // signed decimal: E_FAIL is 0x80004005, which reads as -2147467259.
    const struct {
        Call mCall;
        HRESULT mResult;
        const char* mTrace;
    } kSteps[] = {
        {Call::kCreateDevice, E_FAIL, "Failed to create DX device: -2147467259"},
        {Call::kCreateCommandQueue, E_OUTOFMEMORY, "Failed to create DX inference command queue: -2147024882"},
        {Call::kCreateDirectMLDevice, E_INVALIDARG, "Failed to create DML device: -2147024809"},
    };
    // The provider must not be appended when its device or queue is missing.
    EXPECT_CALL(mAppendProvider, Call).Times(0);
    for (const auto& step : kSteps) {
        mScript.SetResult(step.mCall, step.mResult);
        ExpectSetUpFailure(step.mTrace, step.mResult);
        // Restoring the step lets the next round get as far as its own failure.
        mScript.SetResult(step.mCall, S_OK);
    }
}

TEST_F(DirectMLTest, FallsBackBeforeMakingADeviceWhenTheRuntimeHasNoProvider)
{
    mHasProvider = false;
    ExpectFallbackAfterRefusal();
    // The runtime is asked for the provider first, so no device is made in vain.
    EXPECT_EQ(mScript.CallCount(Call::kCreateDevice), 0);
}

// So the runtime answers when it has no memory for the status that would say why.
TEST_F(DirectMLTest, FallsBackBeforeMakingADeviceWhenTheRuntimeGivesNeitherTheApiNorAReason)
{
    // The call then reports success but hands out a null table.
    mApi = nullptr;
    ExpectSetUpFailure("ONNX Runtime gave no DirectML API", quvcore::config::eGenericFailure);
    EXPECT_EQ(mScript.CallCount(Call::kCreateDevice), 0);
}

TEST_F(DirectMLTest, FallsBackWhenTheRuntimeRefusesTheProviderItsOptionsOrItsSession)
{
    // Only the first load meets the refusal here; the later ones append successfully and so reach
    // the failure that their own block sets up.
    EXPECT_CALL(mAppendProvider, Call)
        .WillOnce(testing::InvokeWithoutArgs(support::Refuse))
        .WillRepeatedly(testing::ReturnNull());
    ExpectFallbackAfterRefusal();
    {
        const ScopedApiEntry<&OrtApi::DisableMemPattern> failing;
        ExpectFallbackAfterRefusal();
    }
    {
        int modesSet = 0;
        const ScopedApiEntry<&OrtApi::SetSessionExecutionMode> secondFails([&](auto... arguments) {
            // Only the second setting of the mode is refused. The first succeeds, so the failure
            // comes after the general options are set, and the calls after it reach the real
            // function.
            return ++modesSet == 2 ? support::Refuse() : GetRealApi().SetSessionExecutionMode(arguments...);
        });
        ExpectFallbackAfterRefusal();
    }
    int sessions = 0;
    const ScopedApiEntry<&OrtApi::CreateSessionFromArray> firstFails([&](auto... arguments) {
        // One load creates two sessions here: the GPU session is refused, and the session of the
        // fallback is real.
        return sessions++ == 0 ? support::Refuse() : GetRealApi().CreateSessionFromArray(arguments...);
    });
    ExpectFallbackAfterRefusal();
}

TEST_F(DirectMLTest, WithoutADxgiFactoryTheCreationFails)
{
    // The first factory is for choosing the batch size, and the second for loading.
    for (const std::size_t factoriesMade : {0, 1}) {
        // The last argument is the number of factories that succeed before the one that fails.
        mScript.SetResultOnce(Call::kCreateFactory, E_OUTOFMEMORY, factoriesMade);
        const std::string log = LogOf([] {
            ModelLoan loan;
            const auto created = CreatePreferredEvaluator(loan.Lend(CreateAdditionModel()), BatchedInference::kEnabled);
            EXPECT_EQ(support::AwaitResult(created), E_OUTOFMEMORY);
        });
        // The function named in the log tells which of the two factories failed.
        EXPECT_THAT(log, AllOf(HasSubstr(factoriesMade == 0 ? "quvml::CreatePreferredEvaluator" : "quvml::LoadModel"),
                               Not(HasSubstr(kFallbackTrace))));
    }
}

TEST_F(DirectMLTest, OnlyAGpuSessionWritesAProfile)
{
    EXPECT_THAT(ListProfiles(), ElementsAre(testing::StartsWith("profile_ModelMock")));

    // The setting is still on, but the GPU session is never made, and the fallback session writes
    // no profile.
    mHasProvider = false;
    EXPECT_THAT(ListProfiles(), testing::IsEmpty());
}

} // namespace
} // namespace quvml::evaluatortests
