#include "verification/ModelHarness.h"

#include <quvcore/async/CompoundFuture.h>
#include <quvcore/async/WaitFor.h>
#include <quvcore/classref/ClassFactory.h>
#include <quvcore/classref/Mocks.h>
#include <quvcore/string/Conversions.h>
#include <quvcore/utility/FileUtils.h>

#include <chrono>
#include <exception>
#include <stdexcept>

namespace quvml::evaluatortests {
namespace {

using quvcore::async::WaitFor;
using quvcore::filesupport::Dir;
using quvcore::filesupport::File;
using quvcore::string::AsciiToUTF16;

constexpr std::chrono::seconds kTimeLimit(15);
constexpr std::chrono::seconds kManyRequestsTimeLimit(40);

Dir GetAssetsDir()
{
    return {quvcore::filesupport::commondirs::ResourcesDir(), u"QUVMLTestAssets"};
}

} // namespace

std::shared_ptr<RecycledMemory> ReadAsset(const std::string& fileName)
{
    return quvcore::utility::FileUtils::SimpleReadFileIntoBuffer(GetAssetsDir().FullPath() / fileName);
}

ModelMockRef CreateAssetModel(const std::string& baseName, const FeatureDescriptions& inputs,
                              const FeatureDescriptions& outputs)
{
    using testing::Return;

    ModelMockRef model = quvcore::classref::NiceMock<tests::ModelMock>::Create();
    tests::ModelMock& mock = *model.Get();
    ON_CALL(mock, GetCoreMLModelFile).WillByDefault(Return(Dir(GetAssetsDir(), AsciiToUTF16(baseName + ".mlmodelc"))));
    ON_CALL(mock, GetONNXMLModelFile).WillByDefault(Return(File(GetAssetsDir(), AsciiToUTF16(baseName + ".onnx"))));
    ON_CALL(mock, GetONNXMLModel).WillByDefault([fileName = baseName + ".onnx"] { return ReadAsset(fileName); });
    ON_CALL(mock, GetInputFeatureDescriptions).WillByDefault(Return(inputs));
    ON_CALL(mock, GetOutputFeatureDescriptions).WillByDefault(Return(outputs));
    ON_CALL(mock, DoesSupportBatchedInference).WillByDefault(Return(true));
    return model;
}

ModelLoan::~ModelLoan()
{
    if (mReturned) {
        EXPECT_TRUE(mReturned->PassThroughUntil(std::chrono::steady_clock::now() + kTimeLimit))
            << "The evaluator outlives its case";
    }
}

InterfaceRef<IMLModel> ModelLoan::Lend(InterfaceRef<IMLModel> model)
{
    mModel = model;
    mReturned = std::make_shared<quvcore::threads::Gate>();
    // The borrowers have a count of their own. They keep the model alive even if the wait for them runs out.
    return std::shared_ptr<IMLModel>(mModel.Get(), [model = std::move(model), returned = mReturned](IMLModel*) mutable {
        model = {};
        returned->Open();
    });
}

ModelHarness::ModelHarness(const Guid& classId) : mEvaluator(quvcore::classref::CreateClassInstanceRef(classId))
{
    if (!mEvaluator) {
        throw std::runtime_error(classId.ToString() + " is not a local evaluator");
    }
}

void ModelHarness::Start(InterfaceRef<IMLModel> model)
{
    mEvaluator->SetModel(mLoan.Lend(std::move(model)));
    ASSERT_TRUE(Succeeds(mEvaluator->Start()));
}

Future<void> ModelHarness::RunInference(FeatureContainerVector inputs,
                                        const testing::Matcher<FeatureContainerVector>& outputs)
{
    const auto& evalCallback = mCallbacks.emplace_back(std::make_shared<Callback>());
    EXPECT_CALL(*evalCallback, Call(outputs));

    // Held weakly: the callback is verified with its case, and a continuation that comes later finds it gone.
    return mEvaluator->QueueFeatures(std::move(inputs))
        .Then([weakCallback = std::weak_ptr(evalCallback)](FeatureContainerVector result) {
            if (const auto callback = weakCallback.lock()) {
                callback->Call(std::move(result));
            }
        });
}

testing::AssertionResult Succeeds(const Future<void>& future)
{
    if (!WaitFor(future, kTimeLimit)) {
        return testing::AssertionFailure() << "it is not ready after " << kTimeLimit.count() << " seconds";
    }
    try {
        future.GetReadyValue();
        return testing::AssertionSuccess();
    } catch (const std::exception& error) {
        return testing::AssertionFailure() << "it has failed with " << future.GetResult() << ": " << error.what();
    }
}

void VerifySingleRequest(const Guid& classId, const ModelMockRef& model, BatchedInference batching,
                         const SeededInference& runInference)
{
    ModelHarness harness(classId);
    harness->SetShouldUseBatching(batching == BatchedInference::kEnabled);
    ASSERT_NO_FATAL_FAILURE(harness.Start(model));

    ASSERT_TRUE(Succeeds(runInference(harness, 1)));
}

void VerifyManyRequests(const Guid& classId, const ModelMockRef& model, int firstSeed,
                        const SeededInference& runInference)
{
    ModelHarness harness(classId);
    harness->SetShouldUseBatching(true);
    ASSERT_NO_FATAL_FAILURE(harness.Start(model));

    auto inferenceCalls = quvcore::async::CompoundFuture::Create({});
    std::vector<Future<void>> requests;
    for (int seed = firstSeed; seed < firstSeed + kManyRequests; ++seed) {
        inferenceCalls.AddFuture(requests.emplace_back(runInference(harness, seed)));
    }
    inferenceCalls.Close();

    EXPECT_TRUE(WaitFor(inferenceCalls.GetCompletionFuture(), kManyRequestsTimeLimit));
    ASSERT_EQ(inferenceCalls.GetCompletionFuture().GetResult(), quvcore::kSuccess);
    // The compound future succeeds even when its requests fail.
    for (int index = 0; index < kManyRequests; ++index) {
        ASSERT_TRUE(Succeeds(requests[index])) << "seed " << firstSeed + index;
    }
}

} // namespace quvml::evaluatortests
