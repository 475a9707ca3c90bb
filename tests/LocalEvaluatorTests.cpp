/*
 * Tests how `LocalEvaluator` queues requests, drains them singly or in batches, and behaves when a
 * load, a prediction or the host gives up on them. The fixture starts an `EchoEvaluator`, queues
 * numbers and compares the answers, the log and the batches recorded in the script. `Start` fixes
 * the kind of drain, and `Drain` pauses the worker while it queues, which makes the split into
 * batches predictable. Later fixtures add parameters: faults in a batch, inputs that cannot be
 * padded, and both kinds of drain.
 */
#include "tests/EchoEvaluator.h"
#include "tests/Support.h"
#include "utility/TensorSizes.h"

#include <quvcore/async/CallAsync.h>
#include <quvcore/debug/CodeProfiler.h>
#include <quvcore/debug/Trace.h>

#include <atomic>
#include <limits>
#include <new>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace quvml::tests {
namespace {

using namespace std::chrono_literals;
using namespace support;
using quvcore::threads::Gate;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;
using Outputs = Future<FeatureContainerVector>;

// The size that `SetModel` picks for the number model under a multiplier of 1. Several tests spell
// out numbers that follow from it, such as 14 requests, 7 missing rows or "9 rows of outputs for a
// batch of 8", and have to change along with it.
constexpr int kBatchSize = 8;

// Owns one evaluator and the script that it reports to. `Drain` gives a repeatable split into
// batches; `Queue` on a running worker leaves the split to timing, which suits tests that hold the
// worker or fill whole batches.
class LocalEvaluatorTest : public testing::Test {
protected:
    /// With a multiplier of 1, the batch size is 8 whatever the machine's video memory.
    void SetUp() override { SetMultiplier("1"); }

    void TearDown() override
    {
        // The last reference may be the worker's, so the evaluator can outlive this assignment.
        // Its destructor still writes to `mScript`, hence the wait before the members go.
        mEvaluator = {};
        EXPECT_TRUE(Pass(mScript.mDestroyed));
        // The entry belongs to the whole process and would otherwise stay at 1 for the tests that
        // follow.
        SetMultiplier("16");
    }

    /// Returns once the start holds no reference to the evaluator any more.
    void Start(bool useBatching, InterfaceRef<IMLModel> model = MakeNumberModel())
    {
        mEvaluator->SetModel(std::move(model));
        mEvaluator->SetShouldUseBatching(useBatching);
        const Future<void> started = mEvaluator->Start();
        Await(started);
        // Held weakly, so that the fixture does not prolong the worker's life and a test can see
        // it end with the evaluator.
        mWorker = started.GetContinuationExecutor();
        quvcore::async::GetDefaultExecutor()->WaitUntilIdle();
        WaitForWorker();
    }

    // Needs an earlier `Start` and an evaluator that still lives. Once the worker is gone, `lock`
    // gives null.
    void WaitForWorker() { mWorker.lock()->WaitUntilIdle(); }

    std::vector<Outputs> Queue(const std::vector<int>& numbers)
    {
        std::vector<Outputs> futures;
        futures.reserve(numbers.size());
        for (const int number : numbers) {
            futures.push_back(mEvaluator->QueueFeatures(MakeRequest(number)));
        }
        return futures;
    }

    /// Queues the requests so that the drain finds them all at once, and waits until it has ended.
    std::vector<Outputs> Drain(const std::vector<int>& numbers)
    {
        mEvaluator->Pause();
        // Held until the worker is idle, since a request whose future is gone is skipped. A caller
        // may therefore discard what `Drain` returns and still find its requests in
        // `mPredictions`.
        auto futures = Queue(numbers);
        mEvaluator->Resume();
        WaitForWorker();
        return futures;
    }

    // `Count(3)` is 1, 2, 3. It yields neither 0, which marks a padding row, nor a negative
    // number, which makes a prediction throw.
    static std::vector<int> Count(int count)
    {
        std::vector<int> numbers(count);
        std::iota(numbers.begin(), numbers.end(), 1);
        return numbers;
    }

    // Awaits the futures in the order given, so the result shows which request got which answer,
    // whichever was finished first.
    static std::vector<int> Answers(const std::vector<Outputs>& futures)
    {
        std::vector<int> numbers;
        std::ranges::transform(futures, std::back_inserter(numbers), [](auto& f) { return NumberOf(Await(f)); });
        return numbers;
    }

    /// From now on, every throttling notice goes to `mNotices`, which is read after `WaitForNotices`.
    void RecordNotices()
    {
        mNoticeRecorder =
            std::make_shared<IMLEvaluator::ThrottleFxn>([this](auto notice) { mNotices.push_back(notice); });
        mEvaluator->RegisterThrottleFxn(mNoticeRecorder);
    }

    Script mScript;
    std::vector<IMLEvaluator::ThrottleOptions> mNotices;
    std::shared_ptr<IMLEvaluator::ThrottleFxn> mNoticeRecorder;
    // Declared after `mScript`, because its initializer passes a reference to the script and
    // members are constructed in this order.
    InterfaceRef<EchoEvaluator> mEvaluator = CreateComponent<EchoEvaluator>(mScript);
    std::weak_ptr<quvcore::threads::AsyncExecutor> mWorker;
};

TEST_F(LocalEvaluatorTest, RefusedSetModelChangesNothing)
{
    EXPECT_THAT([&] { mEvaluator->SetModel({}); }, ThrowsResult(quvcore::config::eNullPointer));
    EXPECT_THAT([&] { mEvaluator->BaseMLEvaluator::SetModel({}); }, ThrowsResult<SetModelException>(eNoModel));
    // Without a model there is nothing to start, so no worker exists either and `Pause` reports
    // false.
    EXPECT_THAT([&] { mEvaluator->Start(); }, ThrowsResult(quvcore::config::eNullPointer));
    EXPECT_FALSE(mEvaluator->Pause());

    quvcore::debug::SetTraceLevel("quvmachinelearning", 7);
    // The refusals above have left the evaluator able to take its first model, and the batch size
    // is chosen in that very call.
    EXPECT_THAT(LogOf([&] { mEvaluator->SetModel(MakeNumberModel()); }),
                HasSubstr("Selected batch size for model: ModelMock --> 8\r\n"));
    quvcore::debug::SetTraceLevel("quvmachinelearning", 0);

    const auto withoutInputs = quvcore::classref::NiceMock<ModelMock>::Create();
    // A second model is refused, and the size chosen for the first one has to survive the refusal.
    EXPECT_THAT([&] { mEvaluator->SetModel(withoutInputs); }, ThrowsResult<SetModelException>(eModelAlreadySet));
    EXPECT_EQ(mEvaluator->GetBatchSize(), kBatchSize);
}

TEST_F(LocalEvaluatorTest, ModelWithoutInputsIsDrainedSinglyEvenWithBatching)
{
    Start(true, quvcore::classref::NiceMock<ModelMock>::Create());
    Drain({1, 2});
    EXPECT_THAT(mScript.mPredictions, ElementsAre(ElementsAre(1), ElementsAre(2)));
}

TEST_F(LocalEvaluatorTest, BatchingSwitchedOnAfterTheStartMovesTheThresholdButNotTheDrain)
{
    Start(false);
    mEvaluator->SetShouldUseBatching(true);
    RecordNotices();

    // 65 requests, one more than 8 batches of 8. The threshold of a single drain is 512, so
    // without the switch no pause notice would come. The predictions still hold one number each,
    // because the kind of drain was settled at the start.
    const auto futures = Drain(Count(8 * kBatchSize + 1));
    mEvaluator->WaitForNotices();
    EXPECT_EQ(std::ranges::count(mNotices, IMLEvaluator::kPause), 1) << "from the first request above 8 batches";
    EXPECT_EQ(Answers(futures), Count(8 * kBatchSize + 1));
    EXPECT_EQ(mScript.mPredictions.size(), futures.size()) << "one request at a time";
}

TEST_F(LocalEvaluatorTest, FailedLoadFailsTheStartAndLeavesRequestsQueued)
{
    mScript.mOnLoad = [] { throw SetModelException(eNoModel); };
    const auto model = quvcore::classref::NiceMock<ModelMock>::Create();
    ON_CALL(*model.Get(), GetName).WillByDefault(testing::Return("detector"));
    mEvaluator->SetModel(model);
    const auto futures = Queue({1});
    const std::string log = LogOf([&] {
        const Future<void> started = mEvaluator->Start();
        EXPECT_EQ(AwaitResult(started), eNoModel);
        // The failure may reach the future before the worker has finished logging it, so the
        // capture stays open until the worker is idle.
        started.GetContinuationExecutor()->WaitUntilIdle();
    });
    EXPECT_EQ(log, "quvml::LoadModel (detector): Exception in quvml::IMLEvaluatorPrivate::SetModel (0xED6C0007)\n");
    // The failed load leaves a worker that can be resumed, but it must not take the request that
    // waits.
    EXPECT_TRUE(mEvaluator->Resume());
    EXPECT_TRUE(mEvaluator->HasQueuedItems());

    mEvaluator->ClearQueuedFeatures();
    EXPECT_EQ(futures[0].GetResult(), eModelExecutionTerminated);
    EXPECT_FALSE(mEvaluator->HasQueuedItems());

    const auto leftOver = Queue({2});
    // The second way out for requests that were never served: destruction ends them with the same
    // code as the explicit clearing above.
    mEvaluator = {};
    EXPECT_EQ(AwaitResult(leftOver[0]), eModelExecutionTerminated);
}

TEST_F(LocalEvaluatorTest, SecondStartIsRefusedAndChangesNothing)
{
    Start(true);
    const Future<void> again = mEvaluator->Start();
    EXPECT_EQ(AwaitResult(again), eModelAlreadySet);
    EXPECT_THAT(AwaitMessage(again), HasSubstr("already started"));

    EXPECT_TRUE(mEvaluator->Pause());
    // A full batch needs no fill wait. With a shorter one, the wait of 250 ms for each missing row
    // would outlast the 50 ms below and hide a second worker that drains despite the pause.
    const auto futures = Queue(Count(kBatchSize));
    EXPECT_FALSE(quvcore::async::WaitFor(futures[0], 50ms)) << "the worker that was paused is the one that drains";
    mEvaluator->Resume();
    EXPECT_EQ(Answers(futures), Count(kBatchSize));
    EXPECT_THAT(mScript.mPredictions, ElementsAre(Count(kBatchSize)));
}

TEST_F(LocalEvaluatorTest, EvaluatorThatIsPausedBeforeItHasLoadedCanStillBeDropped)
{
    mEvaluator->SetModel(MakeNumberModel());
    mScript.mOnLoad = [] { throw SetModelException(eNoModel); };
    const auto futures = Queue({1});
    {
        // This future ends with the block, before the evaluator is dropped. Whether the load
        // throws first or the pause comes first, the queued request has to end as terminated.
        const Future<void> started = mEvaluator->Start();
        mEvaluator->Pause();
    }
    mEvaluator = {};
    EXPECT_EQ(AwaitResult(futures[0]), eModelExecutionTerminated);
}

/// The parameter is whether the host holds on to the future of the start.
class PausedBeforeTheLoadTest : public LocalEvaluatorTest, public testing::WithParamInterface<bool> {};

TEST_P(PausedBeforeTheLoadTest, DroppedEvaluatorIsReleasedAndNoLoadIsReported)
{
    // Should the worker begin the load before the pause, the load runs and succeeds, and the same holds.
    mEvaluator->SetModel(MakeNumberModel());
    const std::string log = LogOf([&] {
        Future<void> started = mEvaluator->Start();
        mEvaluator->Pause();
        // Without the future, the evaluator's own reference and whatever the pending start holds
        // are all that is left.
        if (!GetParam()) {
            started = {};
        }
        mEvaluator = {};
        // Waited for inside the capture, so that a load reported as late as the release still
        // lands in `log`.
        EXPECT_TRUE(Pass(mScript.mDestroyed));
        quvcore::async::GetDefaultExecutor()->WaitUntilIdle();
    });
    EXPECT_THAT(log, Not(HasSubstr("quvml::LoadModel")));
}

INSTANTIATE_TEST_SUITE_P(, PausedBeforeTheLoadTest, testing::Bool(),
                         [](const auto& parameter) { return parameter.param ? "StartHeld" : "StartDropped"; });

TEST_F(LocalEvaluatorTest, SingleDrainFailsOnlyTheRequestWhosePredictionThrows)
{
    Start(false);
    std::vector<Outputs> futures;
    // The single drain passes the exception's own message on to the future, unlike the batched
    // one, which gives its requests a common message.
    EXPECT_THAT(LogOf([&] { futures = Drain({-1, 2}); }), HasSubstr("quvml::LocalEvaluator::Predict*: negative"));
    EXPECT_EQ(AwaitMessage(futures[0]), "negative");
    EXPECT_EQ(NumberOf(Await(futures[1])), 2);
}

TEST_F(LocalEvaluatorTest, FailedBatchFailsAllItsRequestsAndTheNextOneRuns)
{
    Start(true);
    std::vector<int> numbers = Count(2 * kBatchSize);
    // Falls into the first batch of 1 to 8. The second batch, 9 to 16, has to be answered as if
    // nothing had happened.
    numbers[3] = -1;
    std::vector<Outputs> futures;
    const std::string log = LogOf([&] { futures = Drain(numbers); });

    EXPECT_THAT(log, HasSubstr("quvml::LocalEvaluator::Predict*: negative"));
    EXPECT_THAT(log, HasSubstr("`quvcore::ResultSucceeded(result)` failed: PredictBatched has a non-zero result code"));
    for (int i = 0; i < kBatchSize; ++i) {
        // The cause, "negative", is found only in the log; the eight futures share a generic code
        // and message.
        EXPECT_EQ(futures[i].GetResult(), quvcore::config::eGenericFailure);
        EXPECT_EQ(AwaitMessage(futures[i]), "quvml::LocalEvaluator::ProcessQueueThroughModelBatched PredictError");
        EXPECT_EQ(NumberOf(Await(futures[kBatchSize + i])), numbers[kBatchSize + i]);
    }
}

TEST_F(LocalEvaluatorTest, ShortBatchWaitsForEachMissingRowAndIsThenPadded)
{
    Start(true);
    quvcore::debug::SetTraceLevel("quvmachinelearning", 7);
    const auto start = std::chrono::steady_clock::now();
    const std::string log = LogOf([&] { EXPECT_EQ(Answers(Drain(Count(14))), Count(14)); });
    quvcore::debug::SetTraceLevel("quvmachinelearning", 0);

    // 14 requests make a full batch and one of 6. The 2 missing rows are waited for one after the
    // other, 250 ms each, so at least 500 ms pass before two rows of 0 fill the batch.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2 * 250ms);
    EXPECT_THAT(mScript.mPredictions, ElementsAre(Count(kBatchSize), ElementsAre(9, 10, 11, 12, 13, 14, 0, 0)));
    EXPECT_THAT(log, HasSubstr("Filled batch of size 8 in "));
    EXPECT_THAT(log, HasSubstr("ms with 2 dummy features\r\n"));
}

TEST_F(LocalEvaluatorTest, WaitIsCappedAndFollowsTheBatchTimeOnceFourAreKnown)
{
    // In the worker's statistics, which belong to its thread.
    const auto waitFor = [this](std::uint64_t missingRows) {
        return Await(
            quvcore::async::CallAsync(mWorker.lock(), [=] { return EchoEvaluator::ChooseFillWait(missingRows); }));
    };
    Start(true);
    Drain(Count(3 * kBatchSize));
    // Three batches are too few to go by, so the wait is 250 ms a missing row: 250 ms for one,
    // while 7 * 250 = 1750 ms is cut to the cap of 1500 ms.
    EXPECT_EQ(waitFor(1), 250ms);
    EXPECT_EQ(waitFor(7), 1500ms);

    Drain(Count(kBatchSize));
    // The fourth batch makes the batch time usable. The wait then no longer depends on how many
    // rows are missing.
    EXPECT_EQ(waitFor(1), waitFor(7));
}

TEST_F(LocalEvaluatorTest, LateRequestsJoinTheBatchThatIsWaiting)
{
    Start(true);
    const auto early = Queue({1});
    // An empty queue shows that the worker has taken the first request and is now waiting for
    // seven more.
    for (const auto deadline = std::chrono::steady_clock::now() + kPatience; mEvaluator->HasQueuedItems();) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::yield();
    }
    const auto late = [this] {
        // While this thread holds the mutex, the worker cannot take the queue, so it finds all
        // seven requests together. The mutex is recursive, so queueing may lock it again on this
        // thread.
        const ScopedLock allAtOnce(mEvaluator->GetMutex(), "test");
        return Queue({2, 3, 4, 5, 6, 7, 8});
    }();
    WaitForWorker();
    EXPECT_THAT(mScript.mPredictions, ElementsAre(Count(kBatchSize)));
}

TEST_F(LocalEvaluatorTest, ShortBatchGoesOutAsItIsUnlessFullOnesAreRequired)
{
    // Two requests then make a batch of two: no row of 0 appears among the predictions.
    mScript.mRequiresFullBatches = [] { return false; };
    Start(true);
    EXPECT_EQ(Answers(Drain({1, 2})), std::vector({1, 2}));
    EXPECT_THAT(mScript.mPredictions, ElementsAre(ElementsAre(1, 2)));
}

/// A fault on the way to the outputs, and what its batch's requests and the log then show.
struct BatchFault {
    // Also serves as the test's name, so it has to be unique and consist of letters, digits and
    // underscores.
    const char* mName;
    std::function<void(Script&)> mCause;
    Result mResult;
    const char* mLogged;

    // GoogleTest finds this by argument-dependent lookup and prints the name instead of the bytes
    // of the struct.
    friend void PrintTo(const BatchFault& fault, std::ostream* stream) { *stream << fault.mName; }
};

class BatchFaultTest : public LocalEvaluatorTest, public testing::WithParamInterface<BatchFault> {};

TEST_P(BatchFaultTest, FailsEveryRequestOfItsBatchWithACodeAndTheWorkerGoesOn)
{
    Start(true);
    // Applied after the start, so the fault hits the drain and not the load.
    GetParam().mCause(mScript);
    std::vector<Outputs> futures;
    const std::string log = LogOf([&] { futures = Drain(Count(kBatchSize)); });

    EXPECT_THAT(log, HasSubstr(std::string("quvml::LocalEvaluator::Predict*: ") + GetParam().mLogged));
    EXPECT_THAT(log, HasSubstr("PredictBatched has a non-zero result code"));
    for (const Outputs& future : futures) {
        // `Drain` returns only once the worker is idle, so a future that is not ready now belongs
        // to a request that was forgotten. The assertion stops the test before it waits for such a
        // future.
        ASSERT_TRUE(future.IsReady());
        EXPECT_EQ(future.GetResult(), GetParam().mResult);
        EXPECT_EQ(AwaitMessage(future), "quvml::LocalEvaluator::ProcessQueueThroughModelBatched PredictError");
    }

    // Both hooks that a fault may have replaced are put back, so that the next batch can only fail
    // if the worker itself was harmed.
    mScript.mOnPredict = [](BatchRows&) {};
    mScript.mRequiresFullBatches = [] { return true; };
    EXPECT_EQ(Answers(Drain(Count(kBatchSize))), Count(kBatchSize));
}

INSTANTIATE_TEST_SUITE_P(
    , BatchFaultTest,
    testing::Values(BatchFault{"RowOfOutputsMissing",
                               [](Script& script) { script.mOnPredict = [](auto& rows) { rows.pop_back(); }; },
                               eInferenceFailure, "PredictBatched gave 7 rows of outputs for a batch of 8"},
                    BatchFault{
                        "RowOfOutputsTooMany",
                        [](Script& script) { script.mOnPredict = [](auto& rows) { rows.push_back(rows.front()); }; },
                        eInferenceFailure, "PredictBatched gave 9 rows of outputs for a batch of 8"},
                    BatchFault{"FillingThrows",
                               [](Script& script) {
                                   // The batch in this test already has its 8 rows, so the
                                   // question is asked even when no row is missing.
                                   script.mRequiresFullBatches = []() -> bool {
                                       throw std::runtime_error("undecided");
                                   };
                               },
                               quvcore::config::eGenericFailure, "undecided"},
                    BatchFault{"FillingThrowsWithACodeOfSuccess",
                               [](Script& script) {
                                   // A future that took over this code would pass for answered.
                                   // The failure therefore has to replace it with a generic one.
                                   script.mRequiresFullBatches = []() -> bool {
                                       throw quvcore::config::quv_exception("no failure, it says", quvcore::kSuccess);
                                   };
                               },
                               quvcore::config::eGenericFailure, "no failure, it says"}),
    [](const auto& parameter) { return parameter.param.mName; });

TEST_F(LocalEvaluatorTest, BatchThatCannotBeMadeFailsTheWaitingRequestsInsteadOfKeepingThem)
{
    Start(true);
    // No container can reserve room for so many rows.
    mEvaluator->SetBatchSize(std::numeric_limits<std::uint64_t>::max());
    std::vector<Outputs> futures;
    const std::string log = LogOf([&] { futures = Drain({1, 2, 3}); });

    EXPECT_THAT(log, HasSubstr("quvml::LocalEvaluator::Predict*: "));
    for (const Outputs& future : futures) {
        ASSERT_TRUE(future.IsReady());
        // The container's own exception decides the code, so the check asks only for some failure.
        EXPECT_FALSE(quvcore::ResultSucceeded(future.GetResult()));
    }
    EXPECT_FALSE(mEvaluator->HasQueuedItems());
}

/// Descriptions that give no dummy row, and the reason that the log gives.
struct UnpaddableInputs {
    const char* mName;
    std::function<FeatureDescriptions()> mDescriptions;
    const char* mReason;

    friend void PrintTo(const UnpaddableInputs& inputs, std::ostream* stream) { *stream << inputs.mName; }
};

class UnpaddableInputsTest : public LocalEvaluatorTest, public testing::WithParamInterface<UnpaddableInputs> {
protected:
    /// The batch size comes from the model's first answer, which is padded easily; the drain gets the later ones.
    void SetUp() override
    {
        // Comes first, because `Start` sets the model, and the batch size chosen there depends on
        // the multiplier.
        LocalEvaluatorTest::SetUp();
        auto model = quvcore::classref::NiceMock<ModelMock>::Create();
        // Only one good answer is given. Another call before the drain would use it up and hand
        // the unpaddable descriptions to the drain's predecessor instead.
        EXPECT_CALL(*model.Get(), GetInputFeatureDescriptions)
            .WillOnce(testing::Return(
                FeatureDescriptions{CreateDescription("number", {1}, features::kInt32TensorFeatureType)}))
            .WillRepeatedly(GetParam().mDescriptions);
        Start(true, model);
    }
};

TEST_P(UnpaddableInputsTest, FullBatchNeedsNoPadding)
{
    // The log stays empty: descriptions that cannot be padded are no fault as long as no row is
    // missing.
    EXPECT_EQ(LogOf([&] { EXPECT_EQ(Answers(Drain(Count(kBatchSize))), Count(kBatchSize)); }), "");
}

TEST_P(UnpaddableInputsTest, ShortBatchFailsWithTheReasonAndTheWorkerGoesOn)
{
    std::vector<Outputs> futures;
    // Seven requests leave one row to pad, the smallest gap that needs a dummy row.
    const std::string log = LogOf([&] { futures = Drain(Count(kBatchSize - 1)); });
    EXPECT_THAT(log,
                HasSubstr(std::string("quvml::LocalEvaluator::Predict*: Cannot pad a batch: ") + GetParam().mReason));
    for (const Outputs& future : futures) {
        ASSERT_TRUE(future.IsReady());
        EXPECT_EQ(future.GetResult(), eBadFeatureDescriptions);
    }
    // The batch fails while it is being filled, so the model step never sees it.
    EXPECT_TRUE(mScript.mPredictions.empty());

    EXPECT_EQ(Answers(Drain(Count(kBatchSize))), Count(kBatchSize));
}

INSTANTIATE_TEST_SUITE_P(
    , UnpaddableInputsTest,
    testing::Values(
        UnpaddableInputs{"OpenDimension",
                         [] {
                             return FeatureDescriptions{CreateDescription("number", {utility::kOpenDimension, 3},
                                                                          features::kInt32TensorFeatureType)};
                         },
                         "dimension 0 of input \"number\" is open"},
        UnpaddableInputs{"HugeRow",
                         [] {
                             // 2^40 elements of 4 bytes each are 2^42 = 4398046511104 bytes, the
                             // number in the expected reason.
                             return FeatureDescriptions{
                                 CreateDescription("number", {1ULL << 40}, features::kInt32TensorFeatureType)};
                         },
                         "input \"number\" needs 4398046511104 bytes a row"},
        UnpaddableInputs{"NoTensor",
                         [] {
                             // Describes a feature with a name but without a tensor's type and
                             // shape, so the reason can still name the input.
                             auto opaque = quvcore::classref::NiceMock<FeatureDescriptionMock>::Create();
                             ON_CALL(*opaque.Get(), GetName).WillByDefault(testing::Return("opaque"));
                             return FeatureDescriptions{opaque};
                         },
                         "input \"opaque\" is not described as a tensor"},
        UnpaddableInputs{"EmptyDescription", [] { return FeatureDescriptions{{}}; }, "input description 0 is empty"},
        UnpaddableInputs{"NoDescriptions", [] { return FeatureDescriptions{}; }, "the model describes no inputs"}),
    [](const auto& parameter) { return parameter.param.mName; });

/// The parameter is whether batching is on.
class EitherDrainTest : public LocalEvaluatorTest, public testing::WithParamInterface<bool> {
protected:
    // Joins the recorded predictions into one list and checks the size of each: 8 with batching, 1
    // without. With batching, a test has to queue multiples of 8, or rows of 0 turn up in the
    // list.
    std::vector<int> PredictedNumbers() const
    {
        std::vector<int> numbers;
        for (const auto& prediction : mScript.mPredictions) {
            EXPECT_EQ(prediction.size(), GetParam() ? kBatchSize : 1);
            numbers.insert(numbers.end(), prediction.begin(), prediction.end());
        }
        return numbers;
    }

    /// Starts the drain, whose predictions then wait for `mReleased`, after the first has opened `mPredicting`.
    void StartHeld()
    {
        // Set before the start, so that even the first prediction is held. Later predictions run
        // through the same hook and pass at once when `mReleased` is open.
        mScript.mOnPredict = [this](BatchRows&) {
            mPredicting.Open();
            EXPECT_TRUE(Pass(mReleased));
        };
        Start(GetParam());
    }

    Gate mPredicting;
    Gate mReleased;
};

TEST_P(EitherDrainTest, RequestsQueuedBeforeTheStartAreAnsweredInOrder)
{
    // Queued while no worker exists. Three full batches keep the batched drain free of fill waits
    // and padding.
    const auto futures = Queue(Count(3 * kBatchSize));
    Start(GetParam());
    EXPECT_EQ(Answers(futures), Count(3 * kBatchSize));
    EXPECT_EQ(PredictedNumbers(), Count(3 * kBatchSize));
}

TEST_P(EitherDrainTest, PausedWorkerTakesNothingAndDroppedFuturesAreSkipped)
{
    Start(GetParam());
    EXPECT_TRUE(mEvaluator->Pause());
    // The returned futures die at once, so nobody waits for 100 and 101, nor for 102 below. They
    // surround the eight live requests, which have to fill one batch exactly as if the others did
    // not exist.
    Queue({100, 101});
    const auto futures = Queue(Count(kBatchSize));
    Queue({102});
    EXPECT_FALSE(quvcore::async::WaitFor(futures[0], 50ms));

    EXPECT_TRUE(mEvaluator->Resume());
    WaitForWorker();
    EXPECT_EQ(Answers(futures), Count(kBatchSize));
    EXPECT_EQ(PredictedNumbers(), Count(kBatchSize));
}

TEST_P(EitherDrainTest, ThrottlesFromTheFirstRequestAboveTheThreshold)
{
    const int threshold = GetParam() ? 8 * kBatchSize : 512;
    Start(GetParam());
    RecordNotices();

    mEvaluator->Pause();
    // The futures are dropped here too, yet the requests count towards the threshold as long as
    // they are in the queue.
    Queue(Count(threshold + 1));
    mEvaluator->WaitForNotices();
    // Each request brings one notice. With batching, 64 say resume and the 65th says pause;
    // without it, 512 say resume and the 513th says pause.
    std::vector expected(threshold, IMLEvaluator::kResume);
    expected.push_back(IMLEvaluator::kPause);
    EXPECT_EQ(mNotices, expected);

    mEvaluator->Resume();
    WaitForWorker();
    mEvaluator->WaitForNotices();
    EXPECT_EQ(mNotices.back(), IMLEvaluator::kResume);
}

// A taking that fails has taken nothing. When it is the drain's, the requests that wait fail, also when the next
// taking fails too, and the next request starts a drain that serves it.
TEST_P(EitherDrainTest, TakingThatRunsOutOfMemoryFailsTheWaitingRequestsAndTheWorkerGoesOn)
{
    Start(GetParam());
    for (const int failingTakings : {1, 2}) {
        SCOPED_TRACE(std::to_string(failingTakings) + " takings fail");
        int takings = 0;
        mScript.mOnTake = [&] {
            // With 1, only the drain's own taking fails. With 2, the next one, which collects the
            // requests to fail them, runs out of memory as well.
            if (++takings <= failingTakings) {
                throw std::bad_alloc();
            }
        };
        std::vector<Outputs> futures;
        EXPECT_THAT(LogOf([&] { futures = Drain(Count(3)); }), HasSubstr("std::bad_alloc (0xF8650032)"));
        for (const Outputs& future : futures) {
            ASSERT_TRUE(future.IsReady());
            EXPECT_EQ(future.GetResult(), quvcore::config::eBadAllocException);
        }
        EXPECT_FALSE(mEvaluator->HasQueuedItems());

        // Replaced before this round ends, because the hook refers to `takings` and
        // `failingTakings`, which go out of scope with it.
        mScript.mOnTake = [] {};
        EXPECT_EQ(Answers(Drain(Count(kBatchSize))), Count(kBatchSize));
    }
}

TEST_P(EitherDrainTest, DestructionWhilePausedFailsWhatIsQueued)
{
    Start(GetParam());
    mEvaluator->Pause();
    const auto futures = Queue({1, 2, 3});
    mEvaluator = {};

    // No wait is needed: the worker is idle, so the assignment above drops the last reference and
    // the evaluator is destroyed on this thread.
    EXPECT_TRUE(mWorker.expired());
    for (const Outputs& future : futures) {
        EXPECT_EQ(future.GetResult(), eModelExecutionTerminated);
        EXPECT_EQ(AwaitMessage(future), "BaseMLEvaluator::ErrorOutQueue: Model inference queue cleared");
    }
}

TEST_P(EitherDrainTest, RunningDrainFinishesAndThenDestroysTheEvaluatorOnTheWorker)
{
    StartHeld();
    const auto futures = Queue(Count(2 * kBatchSize));
    EXPECT_TRUE(Pass(mPredicting));
    // The first prediction is held at the gate at this moment, so only the running drain keeps the
    // evaluator alive. It still has to serve everything queued, the second batch included, before
    // the evaluator goes.
    mEvaluator = {};
    mReleased.Open();

    EXPECT_TRUE(Pass(mScript.mDestroyed));
    EXPECT_EQ(mScript.mDestroyingThread, mScript.mWorkerThread);
    EXPECT_EQ(Answers(futures), Count(2 * kBatchSize));
}

// The drain holds no request's state while it predicts it, so a host that drops its future meanwhile cancels what it
// chained to it.
TEST_P(EitherDrainTest, FutureDroppedWhileItsRequestIsPredictedCancelsItsContinuation)
{
    StartHeld();
    std::atomic<bool> isContinued = false;
    std::vector<Outputs> futures = Queue(Count(kBatchSize));
    // In an `optional`, so that the test can choose the moment at which the continuation's future
    // is dropped.
    std::optional continued(futures.front().Then([&](const FeatureContainerVector&) { isContinued = true; }));
    // From here on, `continued` is all that the host holds of the first request.
    futures.erase(futures.begin());
    EXPECT_TRUE(Pass(mPredicting));
    continued.reset();
    mReleased.Open();

    std::vector<int> others = Count(kBatchSize);
    others.erase(others.begin());
    EXPECT_EQ(Answers(futures), others);
    WaitForWorker();
    // Gives a continuation that was wrongly passed on time to run and set the flag before the
    // check.
    quvcore::async::GetDefaultExecutor()->WaitUntilIdle();
    EXPECT_FALSE(isContinued);
}

TEST_P(EitherDrainTest, PredictionsAreProfiledOnRequest)
{
    auto& profiler = quvcore::debug::CodeProfilerManager::Get();
    Start(GetParam());
    profiler.SetConditionalProfiling(true);
    Drain(Count(kBatchSize));
    // The profiler is shared by the process, so the switch is turned off again for later tests.
    profiler.SetConditionalProfiling(false);

    const std::string name = GetParam() ? "PredictBatched" : "Predict";
    EXPECT_TRUE(std::ranges::any_of(profiler.GetProfileDataLogs(), [&](const auto& log) {
        return log->GetName() == "quvmachinelearning.LocalEvaluator " + name && log->GetSampleCount() > 0;
    }));
}

TEST_P(EitherDrainTest, BatchingSwitchedDuringTheLoadChangesNeitherTheLoadNorTheDrain)
{
    // Runs on the worker in the middle of the load, when the start has already settled the kind of
    // drain. `PredictedNumbers` below checks that kind by the size of each prediction.
    mScript.mOnLoad = [this] { mEvaluator->SetShouldUseBatching(!GetParam()); };
    Start(GetParam());
    EXPECT_EQ(mScript.mLoadedForBatches, GetParam());
    EXPECT_EQ(Answers(Drain(Count(kBatchSize))), Count(kBatchSize));
    EXPECT_EQ(PredictedNumbers(), Count(kBatchSize));
}

TEST_P(EitherDrainTest, ModelWhoseDescriptionsFailAfterTheLoadFailsEachRequestWithItsError)
{
    for (const bool inputsFail : {true, false}) {
        SCOPED_TRACE(inputsFail ? "inputs" : "outputs");
        auto model = quvcore::classref::NiceMock<ModelMock>::Create();
        const auto fail = testing::Throw(std::runtime_error("the model is gone"));
        const FeatureDescriptions inputs{CreateDescription("number", {1}, features::kInt32TensorFeatureType)};
        if (inputsFail) {
            // The first answer has to be good, because `SetModel` needs it to choose the batch
            // size.
            EXPECT_CALL(*model.Get(), GetInputFeatureDescriptions)
                .WillOnce(testing::Return(inputs))
                .WillRepeatedly(fail);
        } else {
            ON_CALL(*model.Get(), GetInputFeatureDescriptions).WillByDefault(testing::Return(inputs));
            ON_CALL(*model.Get(), GetOutputFeatureDescriptions).WillByDefault(fail);
        }
        // A model can be set only once, so each round needs a new evaluator.
        mEvaluator = CreateComponent<EchoEvaluator>(mScript);
        Start(GetParam(), model);

        std::vector<Outputs> futures;
        const std::string log = LogOf([&] { futures = Drain({1, 2}); });
        EXPECT_THAT(log, HasSubstr("quvml::LocalEvaluator::Predict*: the model is gone"));
        for (const Outputs& future : futures) {
            ASSERT_TRUE(future.IsReady());
            // This message reaches the futures unchanged in both kinds of drain, unlike that of a
            // fault in `PredictBatched`.
            EXPECT_EQ(AwaitMessage(future), "the model is gone");
        }
    }
}

// Requests that nobody waits for add no row, so they must not extend the wait of a short batch: with a host that keeps
// queueing them, the one live request still goes out within the longest fill wait (1500 ms) and one batch's time.
TEST_F(LocalEvaluatorTest, AbandonedRequestsDoNotKeepAShortBatchWaiting)
{
    Start(true);
    const auto live = Queue({1});
    const auto start = std::chrono::steady_clock::now();
    // The limit of 4500 ms ends the loop even if the live request is never answered.
    while (!live[0].IsReady() && std::chrono::steady_clock::now() - start < 3 * 1500ms) {
        // As soon as the worker has taken one abandoned request, the next one follows, so the
        // waiting batch is woken again and again without gaining a row.
        if (!mEvaluator->HasQueuedItems()) {
            // The future goes before the worker can take the request.
            const ScopedLock dropped(mEvaluator->GetMutex(), "test");
            (void)mEvaluator->QueueFeatures(MakeRequest(2));
        }
        std::this_thread::yield();
    }
    EXPECT_TRUE(live[0].IsReady())
        << "still waiting after "
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
        << " ms";
    EXPECT_EQ(Answers(live), std::vector({1}));
    WaitForWorker();
}

INSTANTIATE_TEST_SUITE_P(, EitherDrainTest, testing::Bool(),
                         [](const auto& parameter) { return parameter.param ? "Batched" : "Single"; });

} // namespace
} // namespace quvml::tests
