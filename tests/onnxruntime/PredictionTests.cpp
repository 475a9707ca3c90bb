/*
 * Runs single and batched predictions on small models and checks the answers, the refusals with
 * their logged reasons, and how long the runtime's output values live. Requests go in directly,
 * through Predict and PredictBatched, or through the queue that a started evaluator's worker
 * drains; tests that care where batches are cut pause the worker while they queue. To count calls,
 * follow values or force failures, a test replaces an entry of the runtime's API while a scoped
 * object lives, and passes on to the real entry what it does not refuse.
 */
#include "onnxruntime/OutputReturns.h"
#include "tests/onnxruntime/EvaluatorTest.h"
#include "verification/features/TensorMock.h"

#include <quvcore/classref/Mocks.h>
#include <quvcore/debug/Assert.h>
#include <quvcore/debug/CodeProfiler.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace quvml::evaluatortests {
namespace {

using support::AwaitResult;
using testing::ElementsAre;
using testing::Field;
using testing::HasSubstr;
using testing::Not;
using Outputs = Future<FeatureContainerVector>;
using PredictionTest = EvaluatorTest;

/// A tensor of `count` elements at an address where nothing is mapped: whoever reads it crashes.
template <class T>
IMLFeatureRef MakeUnreadable(std::size_t count, Shape shape)
{
    const auto memory = RecycledMemory::Create(0);
    // The address is small but not null and is aligned for any type, so checks of the pointer pass
    // and only a read of the elements fails. The size follows `count` and not `shape`, so the two
    // can disagree: 6 elements of 2 bytes with the shape {3} take 12 bytes, as many as the 3
    // floats that the model wants.
    memory->AttachToExternalBuffer(nullptr, reinterpret_cast<const void*>(alignof(std::max_align_t)),
                                   count * sizeof(T));
    return utility::CreatePackedTensorWithType<T>(memory, std::move(shape));
}

IMLFeatureRef MakeTensorWithoutData()
{
    // Count, shape and element size are what the addition model wants of an input. The mock is
    // given no answer for its data, which leaves the lack of data as the one fault to report.
    auto tensor = quvcore::classref::NiceMock<tests::TensorMock>::Create();
    ON_CALL(*tensor.Get(), GetCount).WillByDefault(testing::Return(3));
    ON_CALL(*tensor.Get(), GetShape).WillByDefault(testing::Return(Shape{3}));
    ON_CALL(*tensor.Get(), GetDataTypeSize).WillByDefault(testing::Return(sizeof(float)));
    return tensor;
}

FeatureContainerVector WithSecondInput(IMLFeatureRef feature)
{
    // The first input suits the model but cannot be read. A refusal therefore has to come before
    // any element is copied: code that copied "input1" first and looked at "input2" afterwards
    // would crash here.
    return {{"input1", MakeUnreadable<float>(3, {3})}, {"input2", std::move(feature)}};
}

/// Readable, for a request that a faulty evaluator would run.
FeatureContainerVector WithSecondFloats(std::size_t count, Shape shape)
{
    return {{"input1", MakeVector(1)}, {"input2", MakeTensor<float>(Vector<float>(count, 1), std::move(shape))}};
}

struct BadRequest {
    std::string mFault;
    FeatureContainerVector mRequest;
    /// How its line in the log begins, after the label.
    std::string mReason;
};

/// Matches a log that gives this reason for a refusal.
auto HasReason(const std::string& reason)
{
    // The label is the same for single and batched predictions, so one expected reason serves
    // both. Since this is a search for a substring, a reason may stop early, and the log may go
    // on, for example with the row of the batch.
    return HasSubstr(std::string("quvml::LocalEvaluator::Predict*: ") + reason);
}

/// The log of a prediction that is refused with `result`.
template <class Prediction>
std::string LogOfRefusal(Prediction predict, Result result = eBadFeature)
{
    // The result is checked inside the captured call, so a prediction that succeeds, or fails with
    // another result, fails the test even if the log holds the expected words.
    return support::LogOf([&] { EXPECT_THAT(predict, IsRefused(result)); });
}

/// Requests to the addition model that are refused wherever they stand.
std::vector<BadRequest> MakeBadRequests()
{
    // The largest power of two that fits 64 bits. Times the 4 bytes of a float it would wrap round
    // to 0, so a check that multiplied first could take this shape for an empty one. The expected
    // reason gives the room in elements, 9223372036854775808, where nothing wraps.
    constexpr std::uint64_t kHugeDimension = std::uint64_t{1} << 63;
    // The reasons also fix which fault is named when a request has several. A name given twice is
    // reported rather than the name that is missing for it. A count that does not fit the
    // feature's own shape comes before a comparison with the model's shape: 3 elements in {1} are
    // refused because there is room for 1, whereas 3 elements in {1, 3} fit and are refused
    // because the model wants {3}. The empty shape of a scalar has room for 1.
    return {
        {"unknown name",
         {{"input1", MakeVector(1)}, {"input3", MakeVector(1)}},
         R"(feature "input3" is not an input of the model, which takes input1, input2)"},
        {"one name in place of the other",
         {{"input1", MakeVector(1)}, {"input1", MakeVector(1)}},
         R"(feature "input1" is given 2 times)"},
        {"one name twice",
         {{"input1", MakeVector(1)}, {"input2", MakeVector(1)}, {"input2", MakeVector(1)}},
         R"(feature "input2" is given 2 times)"},
        {"no feature", WithSecondInput({}), R"(feature "input2" is not a tensor)"},
        {"doubles", WithSecondInput(MakeUnreadable<double>(3, {3})),
         R"(feature "input2" has elements of 8 bytes where the model wants 4)"},
        {"the right number of bytes in other elements", WithSecondInput(MakeUnreadable<std::int16_t>(6, {3})),
         R"(feature "input2" holds 6 elements, but its shape {3} has room for 3)"},
        {"null data", WithSecondInput(MakeTensorWithoutData()), R"(feature "input2" has elements but no data)"},
        {"more elements than its shape", WithSecondFloats(4, {3}),
         R"(feature "input2" holds 4 elements, but its shape {3} has room for 3)"},
        {"fewer elements than its shape", WithSecondFloats(2, {3}),
         R"(feature "input2" holds 2 elements, but its shape {3} has room for 3)"},
        {"larger shape", WithSecondFloats(4, {4}), R"(feature "input2" has shape {4} where the model wants {3})"},
        {"smaller shape", WithSecondFloats(2, {2}), R"(feature "input2" has shape {2} where the model wants {3})"},
        {"the elements in a row", WithSecondFloats(3, {1, 3}),
         R"(feature "input2" has shape {1, 3} where the model wants {3})"},
        {"the elements in a column", WithSecondFloats(3, {3, 1}),
         R"(feature "input2" has shape {3, 1} where the model wants {3})"},
        {"a shape of one element", WithSecondFloats(3, {1}),
         R"(feature "input2" holds 3 elements, but its shape {1} has room for 1)"},
        {"the shape of a scalar", WithSecondFloats(3, {}),
         R"(feature "input2" holds 3 elements, but its shape {} has room for 1)"},
        {"a huge shape", WithSecondFloats(3, {kHugeDimension}),
         R"(feature "input2" holds 3 elements, but its shape {9223372036854775808} has room for 9223372036854775808)"},
    };
}

TEST_F(PredictionTest, RefusesABadRequestAndServesTheNext)
{
    ModelHarness harness;
    ASSERT_NO_FATAL_FAILURE(harness.Start(CreateAdditionModel()));

    for (auto& [fault, request, reason] : MakeBadRequests()) {
        SCOPED_TRACE(fault);
        const std::string log = support::LogOf([&, &features = request] {
            const Outputs refused = harness->QueueFeatures(std::move(features));
            // The wait belongs inside the capture: the request is refused while the worker drains
            // the queue, so its line in the log may not be there yet when QueueFeatures returns.
            EXPECT_THAT([&] { support::Await(refused); }, IsRefused());
        });
        EXPECT_THAT(log, HasReason(reason));
        EXPECT_TRUE(Succeeds(harness.RunInference(MakeAddition(1, 2), ElementsAre(HoldsVector(3)))));
    }
}

/// The runtime's values that its runs have made, and on request those that the library made itself, which nobody has
/// released yet. Any thread may make or release them while it lives; it begins once the continuations of earlier
/// requests, which may release their values, have run.
class LiveValues {
    // Does its waiting in a constructor so that it can be a member. Members are initialised in the
    // order of their declaration, so the wait is over before `mRun` and `mRelease` below replace
    // their entries. In the body of LiveValues' constructor it would come too late.
    struct AfterEarlierContinuations {
        AfterEarlierContinuations() { quvcore::async::GetDefaultExecutor()->WaitUntilIdle(); }
    };

public:
    enum Kinds : std::uint8_t { kRunOutputs, kRunOutputsAndMadeTensors };

    explicit LiveValues(Kinds kinds = kRunOutputs)
    {
        if (kinds == kRunOutputsAndMadeTensors) {
            // Put in place on request only, which is why the member is optional. With the default
            // kind, a test counts the outputs of runs and is not disturbed by tensors that the
            // library makes for its own use, such as a batch's input buffers.
            mCreate.emplace([this](auto... arguments) {
                OrtStatus* const status = support::GetRealApi().CreateTensorAsOrtValue(arguments...);
                // The last argument is the address that receives the new value, so it can be read
                // only after the real call. The pack is turned into a tuple because that gives
                // access to its last element whatever the number of arguments.
                Keep(*std::get<sizeof...(arguments) - 1>(std::tuple(arguments...)));
                return status;
            });
        }
    }

    std::size_t Count() const
    {
        const std::lock_guard lock(mMutex);
        return mValues.size();
    }

private:
    void Keep(const OrtValue* value)
    {
        const std::lock_guard lock(mMutex);
        // A run that fills an earlier output's memory is given a value that is already here and
        // hands back the same pointer. The set counts it once, where a plain counter would count
        // it once for each run.
        mValues.insert(value);
    }

    const AfterEarlierContinuations mAfterEarlierContinuations;
    // The mutex and the set stand above the replaced entries, whose functions use them. They exist
    // before the first call can arrive, and they are destroyed after the entries have been taken
    // back.
    mutable std::mutex mMutex;
    std::set<const OrtValue*> mValues;
    const support::ScopedApiEntry<&OrtApi::Run> mRun{[this](auto... arguments) {
        OrtStatus* const status = support::GetRealApi().Run(arguments...);
        // The last argument of Run is the array of outputs, so this follows the first output of a
        // run and no others. That is enough for the addition model, which has one.
        Keep(*std::get<sizeof...(arguments) - 1>(std::tuple(arguments...)));
        return status;
    }};
    const support::ScopedApiEntry<&OrtApi::ReleaseValue> mRelease{[this](OrtValue* value) {
        {
            // The pointer leaves the set before the value is released. After the release the
            // runtime may give the same address to a new value on another thread, and erasing it
            // then would remove that new value from the count. The lock is not held during the
            // release itself, so releases on several threads can still overlap.
            const std::lock_guard lock(mMutex);
            mValues.erase(value);
        }
        support::GetRealApi().ReleaseValue(value);
    }};
    std::optional<support::ScopedApiEntry<&OrtApi::CreateTensorAsOrtValue>> mCreate;
};

TEST_F(PredictionTest, ADroppedOutputWaitsAtMostForTheNextPredictionOfABusyWorker)
{
    for (const bool useBatching : {false, true}) {
        SCOPED_TRACE(useBatching ? "batched" : "single");
        const auto evaluator = LoadHere(CreateAdditionModel(), useBatching);
        const auto predict = [&] {
            return useBatching ? evaluator->PredictBatched(utility::BatchRows(kBatchSize, MakeAddition(1, 2)), {}, {})
                               : utility::BatchRows{evaluator->Predict(MakeAddition(1, 2), {}, {})};
        };
        const LiveValues live;

        auto kept = predict();
        for (int i = 0; i < 3; ++i) {
            predict();
            // At most two values are alive after a prediction: the one in `kept`, and the one just
            // dropped, which may wait for the next prediction to take it. If dropped outputs piled
            // up, the count would grow with each turn.
            EXPECT_LE(live.Count(), 2);
        }
        // Finding the queue empty is what makes this evaluator idle, as no worker has been
        // started. The dropped output must go at this point, which leaves 1, the value in `kept`.
        EXPECT_TRUE(evaluator->PopQueuedFeatureRequests().empty());
        EXPECT_EQ(live.Count(), 1) << "an idle worker keeps nothing back";
        EXPECT_THAT(kept, testing::Each(ElementsAre(HoldsVector(3))));
        kept.clear();
        EXPECT_EQ(live.Count(), 0);
    }
}

/// Where the tensor of a result's first feature begins: in a batch's row 0, where its value's memory begins.
const unsigned char* GetMemory(const utility::BatchRows& rows)
{
    return rows.at(0).at(0).mFeature.QueryPart<ITensorMLFeatureAccessor>()->GetData();
}

TEST_F(PredictionTest, AnOutputsMemoryServesALaterRunOnlyOnceNobodyHoldsIt)
{
    for (const bool useBatching : {false, true}) {
        SCOPED_TRACE(useBatching ? "batched" : "single");
        const auto evaluator = LoadHere(CreateAdditionModel(), useBatching);
        const auto predict = [&](float left, float right) {
            return useBatching
                       ? evaluator->PredictBatched(utility::BatchRows(kBatchSize, MakeAddition(left, right)), {}, {})
                       : utility::BatchRows{evaluator->Predict(MakeAddition(left, right), {}, {})};
        };

        const auto held = predict(1, 2);
        // The answer to 2 + 3 is a temporary that is gone at the end of this statement. What
        // remains is its address, which is compared with others and not read through.
        const unsigned char* const dropped = GetMemory(predict(2, 3));
        const auto filledAgain = predict(4, 4);
        EXPECT_EQ(GetMemory(filledAgain), dropped) << "the memory that nobody holds is filled again";
        EXPECT_THAT(filledAgain, testing::Each(ElementsAre(HoldsVector(8))));
        // Runs while `held` and `filledAgain` are both alive, so it has to find other memory than
        // theirs. The look at `held` comes after it, when 3 runs have had the chance to overwrite
        // the answer 3.
        EXPECT_THAT(predict(5, 5), testing::Each(ElementsAre(HoldsVector(10))));
        EXPECT_THAT(held, testing::Each(ElementsAre(HoldsVector(3)))) << "what a host holds is never written";
        EXPECT_NE(GetMemory(held), dropped);
    }
}

// A model may declare a shape that its output does not always have. The runtime then refuses memory of the declared
// shape; the run is done again without it, and the worker keeps no memory for such a model from then on. A run that
// fails for any other reason fails once, as it was raised, and the worker goes on filling the memory that comes back.
TEST_F(PredictionTest, ARunThatRefusesAnEarlierOutputsMemoryIsRunAgainWithoutIt)
{
    int runs = 0;
    int runsWithMemory = 0;
    bool isRefusing = false;
    const support::ScopedApiEntry<&OrtApi::Run> countRuns([&](auto... arguments) {
        // Looked at before the real call, which stores its results in the same array. A null first
        // entry asks the runtime to make the output itself, and any other offers it memory to
        // fill.
        OrtValue** const outputs = std::get<sizeof...(arguments) - 1>(std::tuple(arguments...));
        ++runs;
        runsWithMemory += outputs[0] != nullptr ? 1 : 0;
        return isRefusing ? support::Refuse() : support::GetRealApi().Run(arguments...);
    });

    const auto lying = LoadHere(CreateAssetModel("declares_one_kept_row", {DescribeVector("input")}));
    const FeatureContainerVector kept{{"input", MakeVector(1)}};
    const FeatureContainerVector dropped{{"input", MakeVector(-1)}};
    EXPECT_THAT(lying->Predict(kept, {}, {}), ElementsAre(HoldsVector(1)));
    EXPECT_THAT(lying->Predict(dropped, {}, {}), ElementsAre(HoldsTensor<float>({}, {3})));
    // The first prediction has no earlier output to offer. The second offers the first one's
    // memory, which has the declared shape {1, 3}; the runtime refuses it because the result has
    // no row, and the answer comes from the run without memory. That makes 1 offer, and the three
    // predictions below must add none.
    EXPECT_EQ(runsWithMemory, 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_THAT(lying->Predict(i % 2 == 0 ? kept : dropped, {}, {}), Not(testing::IsEmpty()));
    }
    EXPECT_EQ(runsWithMemory, 1) << "a model whose outputs lack their declared shapes gets no memory again";

    const auto adding = LoadHere(CreateAdditionModel());
    adding->Predict(MakeAddition(1, 2), {}, {});
    isRefusing = true;
    runs = 0;
    EXPECT_THAT([&] { adding->Predict(MakeAddition(1, 2), {}, {}); },
                testing::ThrowsMessage<Ort::Exception>(testing::StrEq(support::kRefusal)));
    EXPECT_EQ(runs, 1);
    // One offer came from the first model and one from the refused run just now. With `runs` at 1,
    // this shows that the refused run did offer memory and was still not repeated.
    EXPECT_EQ(runsWithMemory, 2);
    isRefusing = false;
    adding->Predict(MakeAddition(1, 2), {}, {});
    // Exactly one of the two predictions after the failure is offered memory, which brings the
    // count from 2 to 3. So a failure for another reason does not make the worker give up offering
    // it, as the first model's outputs did.
    EXPECT_THAT(adding->Predict(MakeAddition(2, 2), {}, {}), ElementsAre(HoldsVector(4)));
    EXPECT_EQ(runsWithMemory, 3);
}

// Hosts drop their outputs on their own threads while the worker goes on predicting and goes idle, each at any moment.
TEST_F(PredictionTest, OutputsDroppedOnManyThreadsAreEachReleasedOnceAndAnIdleWorkerKeepsNone)
{
    constexpr int kHostCount = 4;
    constexpr int kRounds = 2'000;
    constexpr int kRoundsPerCount = 10;
    // The values of this test are created directly and come from no run, so a count of run outputs
    // alone would stay at 0 and prove nothing. It is declared before the returns and the hosts,
    // and so outlives both even when the test ends early.
    const LiveValues live(LiveValues::kRunOutputsAndMadeTensors);
    const auto makeValue = [] {
        constexpr std::array<std::int64_t, 1> kShape{3};
        return Ort::Value::CreateTensor<float>(Ort::AllocatorWithDefaultOptions(), kShape.data(), kShape.size());
    };
    // Held by pointer because the end of the test destroys it while one of its shared values is
    // still alive.
    auto returns = std::make_unique<ort::OutputReturns>();

    /// The hosts, which drop what they are handed until they are stopped; stopped and joined also when the test fails
    /// with an exception. Plain threads and a condition variable: the MinGW build's `std::jthread` stop, like its
    /// `std::barrier`, can hang under Wine.
    struct Hosts {
        // Guards `mHanded` and `mIsStopping`, which the hosts wait on through `mChanged`.
        std::mutex mMutex;
        std::condition_variable mChanged;
        std::deque<std::shared_ptr<Ort::Value>> mHanded;
        bool mIsStopping = false;
        std::atomic<int> mDropped = 0;
        std::vector<std::thread> mThreads;

        void Serve()
        {
            std::unique_lock lock(mMutex);
            for (;;) {
                mChanged.wait(lock, [&] { return mIsStopping || !mHanded.empty(); });
                // The wait is also over when the hosts are being stopped, but a host leaves only
                // once nothing is left to drop. Outputs that were handed over before the stop are
                // therefore still dropped by a host.
                if (mHanded.empty()) {
                    return;
                }
                std::shared_ptr<Ort::Value> output = std::move(mHanded.front());
                mHanded.pop_front();
                // The drop happens outside the lock. Under it the hosts would take turns, and
                // their drops could not race with one another. The count goes up after the reset,
                // so whoever sees the full number knows that those drops are complete, not merely
                // begun.
                lock.unlock();
                output.reset();
                ++mDropped;
                lock.lock();
            }
        }

        // Adds to the queue without waking anybody: the caller notifies once after a whole round.
        // A host that is not waiting at that moment may take the output earlier.
        void Hand(std::shared_ptr<Ort::Value> output)
        {
            const std::lock_guard lock(mMutex);
            mHanded.push_back(std::move(output));
        }

        ~Hosts()
        {
            {
                // Set under the mutex although it is a single flag. Otherwise a host could check
                // the condition, miss both the change and the notification, and then fall asleep
                // for good, so that the join below would hang.
                const std::lock_guard lock(mMutex);
                mIsStopping = true;
            }
            mChanged.notify_all();
            for (std::thread& thread : mThreads) {
                thread.join();
            }
        }
    };
    auto hosts = std::make_unique<Hosts>();
    for (int host = 0; host < kHostCount; ++host) {
        // The thread captures the object and not the pointer to it, so it does not depend on the
        // `hosts` variable, which is reset while the threads are still being joined.
        hosts->mThreads.emplace_back([&hosts = *hosts] { hosts.Serve(); });
    }
    const auto waitForEveryDrop = [&](int round) {
        // The count runs on over all rounds, with 4 drops by hosts in each: after round 9 it has
        // to be 40. The worker's own drops below do not enter into it.
        while (hosts->mDropped.load() != (round + 1) * kHostCount) {
            std::this_thread::yield();
        }
    };
    for (int round = 0; round < kRounds; ++round) {
        for (int host = 0; host < kHostCount; ++host) {
            // Half of them may be kept for a later run, whose memory they would be.
            hosts->Hand(returns->Share(makeValue(), host % 2 == 0 ? 0 : ort::OutputReturns::kNoSlot));
        }
        hosts->mChanged.notify_all();
        // The worker's own drop, the next predictions' taking of what came back and the worker's going idle race with
        // the hosts' drops.
        returns->Share(makeValue());
        // Gives a null value when nothing has come back for slot 0, and then a new one is made in
        // its place. Otherwise the value that was taken is shared again under the same slot, as an
        // output whose memory a run has filled once more.
        Ort::Value filled = returns->TakeKept(0);
        returns->Share(filled != nullptr ? std::move(filled) : makeValue(), 0);
        returns->Close();
        if (round % kRoundsPerCount == kRoundsPerCount - 1) {
            waitForEveryDrop(round);
            // The Close above may run while hosts still hold outputs of the round, so nothing can
            // be said about the count there. Here all drops are done, and one more Close must
            // bring it to 0.
            returns->Close();
            EXPECT_EQ(live.Count(), 0) << "an idle worker keeps nothing back, after round " << round;
        }
    }
    waitForEveryDrop(kRounds - 1);
    hosts.reset();

    // The shared value outlives the OutputReturns that handed it out, as a host's output may
    // outlive its worker. Its release must therefore not depend on that object still being there.
    std::shared_ptr<Ort::Value> late = returns->Share(makeValue());
    returns.reset();
    EXPECT_EQ(live.Count(), 1);
    late.reset();
    EXPECT_EQ(live.Count(), 0) << "a value dropped after its worker's end is released at once";
}

// A batched drain whose last taking holds only a request that nobody waits for ends without finding the queue empty.
// The worker is idle all the same, and keeps back neither the outputs that come back nor the batch's input buffers.
TEST_F(PredictionTest, AnIdleBatchedWorkerKeepsNothingBackWhateverItsLastRequests)
{
    for (const bool withAbandonedRequest : {false, true}) {
        SCOPED_TRACE(withAbandonedRequest ? "an abandoned request last" : "live requests only");
        // The batch's input buffers are tensors that the library makes.
        const LiveValues live(LiveValues::kRunOutputsAndMadeTensors);

        auto evaluator = CreateComponent<ort::ORTEvaluator>();
        evaluator->SetModel(CreateAdditionModel());
        evaluator->SetShouldUseBatching(true);
        const Future<void> started = evaluator->Start();
        support::Await(started);
        // Taken from the future, so the executor can still be waited for after the evaluator has
        // been given up at the end of the loop's body.
        const auto worker = started.GetContinuationExecutor();
        worker->WaitUntilIdle();

        // While the evaluator is paused, a full batch of live requests is queued first, and in the
        // second turn one more whose future is dropped at once. The drain thus takes the full
        // batch, and then a taking in which nobody waits for anything.
        evaluator->Pause();
        std::vector<Outputs> futures;
        for (std::size_t row = 0; row < kBatchSize; ++row) {
            futures.push_back(evaluator->QueueFeatures(MakeAddition(1, 2)));
        }
        if (withAbandonedRequest) {
            (void)evaluator->QueueFeatures(MakeAddition(1, 2));
        }
        evaluator->Resume();
        for (const Outputs& outputs : futures) {
            EXPECT_THAT(support::Await(outputs), ElementsAre(HoldsVector(3)));
        }
        // The last future may be ready before the worker has finished its drain. The wait makes
        // sure that the count below is taken from an idle worker and not from one that is about to
        // tidy up.
        worker->WaitUntilIdle();

        // The futures hold the outputs, so these come back only now, after the worker went idle.
        // They have to be released without another prediction to take them.
        futures.clear();
        EXPECT_EQ(live.Count(), 0) << "an idle worker keeps nothing back";
        evaluator = {};
        worker->WaitUntilIdle();
    }
}

// The runtime would refuse such a request with a long text of its own, and print it itself besides.
TEST_F(PredictionTest, RefusesARequestThatLacksAnInputWithoutADefaultBeforeTheRuntimeSeesIt)
{
    struct Case {
        ModelMockRef mModel;
        FeatureContainerVector mRequest;
        /// What comes after "the request lacks" or "the rows of the batch lack".
        std::string mMissing;
    };
    // The host describes "input" alone, although the model also takes "offset". That one has a
    // default in the model, so a request may leave it out but may not give it alone.
    const auto offset = CreateAssetModel("overridable_offset", {DescribeVector("input")});
    const std::vector<Case> cases{
        {CreateAdditionModel(), {{"input1", MakeVector(1)}}, R"( feature "input2", which the model needs)"},
        {CreateAdditionModel(), {}, R"( features "input1", "input2", which the model needs)"},
        {offset, {{"offset", MakeVector(1)}}, R"( feature "input", which the model needs)"},
    };
    int runs = 0;
    const support::ScopedApiEntry<&OrtApi::Run> countRuns([&](auto... arguments) {
        ++runs;
        return support::GetRealApi().Run(arguments...);
    });
    for (const Case& lacking : cases) {
        SCOPED_TRACE("lacks" + lacking.mMissing);
        const auto single = LoadHere(lacking.mModel);
        const auto batched = LoadHere(lacking.mModel, true);
        // Every row lacks the same inputs, so the rows agree with each other and the fault is one
        // of the whole batch. This is why the expected words speak of the rows and not of one
        // request.
        const utility::BatchRows rows(kBatchSize, lacking.mRequest);
        EXPECT_THAT(LogOfRefusal([&] { single->Predict(lacking.mRequest, {}, {}); }),
                    HasReason("the request lacks" + lacking.mMissing));
        EXPECT_THAT(LogOfRefusal([&] { batched->PredictBatched(rows, {}, {}); }),
                    HasReason("the rows of the batch lack" + lacking.mMissing));
    }
    // Has to be checked before the predictions below, which do reach the runtime and raise the
    // count.
    EXPECT_EQ(runs, 0);

    // An input that has a default need not be given.
    const FeatureContainerVector withoutOffset{{"input", MakeVector(1)}};
    EXPECT_THAT(LoadHere(offset)->Predict(withoutOffset, {}, {}), ElementsAre(HoldsTensor<float>({11, 21, 31}, {3})));
    EXPECT_THAT(LoadHere(offset, true)->PredictBatched(utility::BatchRows(kBatchSize, withoutOffset), {}, {}),
                testing::Each(ElementsAre(HoldsTensor<float>({11, 21, 31}, {3}))));
}

TEST_F(PredictionTest, NamesAnInputThatNoRequestCanGiveWhenItLoadsAndWhenARequestGivesIt)
{
    // What comes after "input ".
    const std::vector<std::pair<const char*, std::string>> inputs{
        {"half", R"("half" has elements of float16, which the library lacks)"},
        {"sequence", R"("sequence" is not a tensor)"},
    };
    InterfaceRef<ort::ORTEvaluator> single;
    const std::string log = support::LogOf([&] { single = LoadHere(CreateAssetModel("unusual_inputs")); });
    std::vector<std::string> loadLines;
    for (const auto& [input, reason] : inputs) {
        loadLines.push_back(reason + ", so no request can give it");
    }
    // The matcher demands exactly these lines in this order, so the model's remaining input,
    // "symbolic", must not be complained of when the model is loaded.
    EXPECT_THAT(support::LinesAfter(log, "quvml::OrtEvaluator::LoadModel: input "),
                testing::ElementsAreArray(loadLines));

    const auto batched = LoadHere(CreateAssetModel("unusual_inputs"), true);
    for (const auto& [input, reason] : inputs) {
        SCOPED_TRACE(input);
        const FeatureContainerVector request{{input, MakeTensor<std::uint16_t>({0, 0, 0}, {3})}};
        EXPECT_THAT(LogOfRefusal([&] { single->Predict(request, {}, {}); }, eBadFeatureDescriptions),
                    HasReason("input " + reason));
        // A single row is less than a full batch, yet the refusal has to name the input that
        // cannot be given, with the same reason as for a single request.
        EXPECT_THAT(LogOfRefusal([&] { batched->PredictBatched({request}, {}, {}); }, eBadFeatureDescriptions),
                    HasReason("input " + reason));
    }
}

TEST_F(PredictionTest, RefusesABatchWithABadRowAndServesTheNext)
{
    auto badRows = MakeBadRequests();
    // How the first row and the last differ from the others.
    badRows.push_back({"missing name", {{"input1", MakeVector(1)}}, "rows 0 and "});
    // This row and the one before it are faulty only beside rows that have other names. The
    // expected reason stops before the second row's number, which need not be the same for a bad
    // row at the start and one at the end.
    badRows.push_back({"no names", {}, "rows 0 and "});

    const quvcore::debug::ScDisableAsserts noAsserts;
    ModelHarness harness;
    harness->SetShouldUseBatching(true);
    ASSERT_NO_FATAL_FAILURE(harness.Start(CreateAdditionModel()));

    // All is queued before the worker starts, so that the batches are cut where they are meant to be.
    harness->Pause();
    std::multimap<std::string, Outputs> refused;
    std::vector<Future<void>> served;
    for (const auto& [fault, badRow, reason] : badRows) {
        // Each fault is tried in the first row and in the last, in two batches of their own. A
        // check that looked at row 0 alone, or compared the others with it carelessly, would let
        // one of the two through.
        for (const std::size_t badIndex : {std::size_t{0}, kBatchSize - 1}) {
            for (std::size_t row = 0; row < kBatchSize; ++row) {
                FeatureContainerVector request = row == badIndex ? badRow : MakeAddition(1, 2);
                refused.emplace(fault, harness->QueueFeatures(std::move(request)));
            }
        }
        for (std::size_t row = 0; row < kBatchSize; ++row) {
            // Numbers the good requests across all their batches, so no two of them have the same
            // answer. The first is 0 + 1 = 1 and the ninth 8 + 1 = 9, and an answer that went to
            // the wrong request would show.
            const auto value = static_cast<float>(served.size());
            served.push_back(harness.RunInference(MakeAddition(value, 1), ElementsAre(HoldsVector(value + 1))));
        }
    }
    const std::string log = support::LogOf([&] {
        harness->Resume();
        for (const auto& [fault, outputs] : refused) {
            // All requests of a bad batch fail, including the 7 good ones beside the bad row,
            // while the batches in between are served.
            EXPECT_EQ(AwaitResult(outputs), eBadFeature) << fault;
        }
        for (const Future<void>& checked : served) {
            EXPECT_TRUE(Succeeds(checked));
        }
    });
    for (const BadRequest& badRow : badRows) {
        EXPECT_THAT(log, HasReason(badRow.mReason)) << badRow.mFault;
    }
    EXPECT_THAT(log, Not(HasSubstr("padding"))) << "full batches need none";
}

TEST_F(PredictionTest, RefusesABatchWhoseOutputHasAnotherNumberOfRowsAndServesTheNext)
{
    const auto dropping = LoadHere(CreateAssetModel("drop_negative_rows", {DescribeVector("input")}), true);
    const auto adding = LoadHere(CreateAssetModel("extra_row", {DescribeVector("input")}), true);
    utility::BatchRows rows(kBatchSize, {{"input", MakeVector(1)}});

    EXPECT_THAT(LogOfRefusal([&] { adding->PredictBatched(rows, {}, {}); }, eInferenceFailure),
                HasReason(R"(output "output" of shape {9, 3} has leading dimension 9 for the batch of 8)"));

    // The model leaves out the negative row, so 8 rows go in and 7 come out. If they were handed
    // out by position, request 2 and those after it would get their neighbours' answers. Below, a
    // positive value in the same place shows that the evaluator still works.
    rows[2] = {{"input", MakeVector(-1)}};
    EXPECT_THAT(LogOfRefusal([&] { dropping->PredictBatched(rows, {}, {}); }, eInferenceFailure),
                HasReason(R"(output "output" of shape {7, 3} has leading dimension 7 for the batch of 8)"));

    rows[2] = {{"input", MakeVector(5)}};
    EXPECT_THAT(dropping->PredictBatched(rows, {}, {}).at(2), ElementsAre(HoldsVector(5)));
}

// A model whose output has as many rows as the batch, but fixes its first dimension, gives each request a row that
// holds one element of each request: the rows of its neighbours. One that fixes it to 1 says that there is one row,
// wherever the runtime finds more.
TEST_F(PredictionTest, AnOutputWithoutARowForEachRequestFailsEveryRequestOfItsBatch)
{
    struct Case {
        const char* mModel;
        std::uint64_t mLength;
        std::size_t mRequestCount;
        std::string mReason;
    };
    const std::string fix = ", not free for the batch: free that dimension, or give it the denotation DATA_BATCH";
    const std::string fixedTo8 = R"(output "output" of shape {8, 8} has leading dimension 8 fixed by the model)" + fix;
    const std::string fixedTo1 = R"(output "output" of shape {8, 3} has leading dimension 1 fixed by the model)" + fix;
    // The two models with a fixed first dimension are tried with a full batch and with 3 requests.
    // The reason is the same for both, as a short batch is padded to 8 rows before it runs. A
    // length of 8 makes the transposed output {8, 8}, whose row count looks right, so the number
    // of rows alone cannot reveal the fault.
    const std::vector<Case> cases{
        {"extra_row", 3, 3, R"(output "output" of shape {9, 3} has leading dimension 9 for the batch of 8)"},
        {"transposed_rows", 8, kBatchSize, fixedTo8},
        {"transposed_rows", 8, 3, fixedTo8},
        {"one_declared_row", 3, kBatchSize, fixedTo1},
        {"one_declared_row", 3, 3, fixedTo1},
    };
    const quvcore::debug::ScDisableAsserts noAsserts;
    for (const auto& [model, length, requestCount, reason] : cases) {
        SCOPED_TRACE(std::string(model) + ", " + std::to_string(requestCount) + " requests");
        ModelHarness harness;
        harness->SetShouldUseBatching(true);
        const auto input = tests::CreateDescription("input", {length}, features::kFloat32TensorFeatureType);
        ASSERT_NO_FATAL_FAILURE(harness.Start(CreateAssetModel(model, {input})));

        harness->Pause();
        std::vector<Outputs> requests;
        for (std::size_t request = 0; request < requestCount; ++request) {
            Vector<float> elements(length);
            // Request 0 holds 1000, 1001 and so on, request 1 begins at 2000, so no element occurs
            // in two requests and a row made of several requests differs from any right answer.
            std::iota(elements.begin(), elements.end(), static_cast<float>((request + 1) * 1000));
            requests.push_back(harness->QueueFeatures({{"input", MakeTensor<float>(std::move(elements), {length})}}));
        }
        const std::string log = support::LogOf([&] {
            harness->Resume();
            for (const Outputs& outputs : requests) {
                EXPECT_EQ(AwaitResult(outputs), eInferenceFailure);
            }
        });
        EXPECT_THAT(log, HasReason(reason));
    }
}

// The rows that pad a short batch are made from the host's descriptions, which need not be the model's: then the
// batches that need padding fail, and those only.
TEST_F(PredictionTest, AFailedShortBatchSaysWhichOfItsRowsArePaddingFromTheHostsDescriptions)
{
    const std::vector<std::pair<std::size_t, std::vector<std::string>>> cases{
        {kBatchSize, {}},
        {3,
         {R"(feature "input" has shape {2} where the model wants {3}, in row 3 of the batch)",
          "rows 3 to 7 of the failed batch are padding, made from the host's input descriptions"}},
        {kBatchSize - 1,
         {R"(feature "input" has shape {2} where the model wants {3}, in row 7 of the batch)",
          "row 7 of the failed batch is padding, made from the host's input descriptions"}},
    };
    const quvcore::debug::ScDisableAsserts noAsserts;
    ModelHarness harness;
    harness->SetShouldUseBatching(true);
    // The description says {2} where the model wants {3}. The requests below have 3 elements and
    // suit the model, so the mismatch can show only in rows that are made from this description.
    const auto input = tests::CreateDescription("input", {2}, features::kFloat32TensorFeatureType);
    ASSERT_NO_FATAL_FAILURE(harness.Start(CreateAssetModel("MetadataIdentityModel_fp32", {input})));

    for (const auto& [requestCount, reasons] : cases) {
        SCOPED_TRACE(std::to_string(requestCount) + " requests");
        harness->Pause();
        std::vector<Outputs> requests;
        while (requests.size() < requestCount) {
            requests.push_back(harness->QueueFeatures({{"input", MakeVector(1)}}));
        }
        // The full batch of 8 needs no padding and must succeed without a line in the log. With 3
        // requests rows 3 to 7 are padding, with 7 only row 7, and the real requests fail along
        // with them.
        const Result expected = reasons.empty() ? quvcore::kSuccess : eBadFeature;
        const std::string log = support::LogOf([&] {
            harness->Resume();
            for (const Outputs& outputs : requests) {
                EXPECT_EQ(AwaitResult(outputs), expected);
            }
        });
        for (const std::string& reason : reasons) {
            EXPECT_THAT(log, HasReason(reason));
        }
        if (reasons.empty()) {
            EXPECT_EQ(log, "");
        }
    }
}

TEST_F(PredictionTest, RefusesAnOutputThatItCannotPresentInBothDrains)
{
    // Each model has one output, of a kind that the library has no tensor for.
    for (const char* output : {"float16", "int8", "uint8", "uint64", "string", "sequence"}) {
        SCOPED_TRACE(output);
        const auto model = CreateAssetModel(std::string(output) + "_output", {DescribeVector("input")});
        const auto single = LoadHere(model);
        const auto batched = LoadHere(model, true);
        // Ends with the closing quote of the name and leaves the rest of the line open, since the
        // six kinds are refused for different reasons.
        const auto isNamed = HasReason(std::string("output \"") + output + '"');
        const FeatureContainerVector request{{"input", MakeVector(1)}};

        EXPECT_THAT(LogOfRefusal([&] { single->Predict(request, {}, {}); }), isNamed);
        EXPECT_THAT(LogOfRefusal([&] { batched->PredictBatched(utility::BatchRows(kBatchSize, request), {}, {}); }),
                    isNamed);
    }
}

TEST_F(PredictionTest, MatchesInputsByNameAndNamesOutputsInTheSessionsOrder)
{
    const auto model = CreateAssetModel("multi_output_test_model", {DescribeVector("input_1")});
    const FeatureContainerVector inOrder{{"input_1", MakeVector(1)}, {"input_2", MakeVector(2)}};
    const FeatureContainerVector reversed(inOrder.rbegin(), inOrder.rend());
    // The stacked output has the first input's row on top, so it shows whether the inputs were
    // exchanged. The sum alone would not, since 1 + 2 and 2 + 1 are both 3.
    const auto isAnswer =
        ElementsAre(testing::AllOf(Field(&FeatureContainer::mFeatureName, "output_stack"),
                                   HoldsTensor<float>({1, 1, 1, 2, 2, 2}, {2, 3})),
                    testing::AllOf(Field(&FeatureContainer::mFeatureName, "output_added"), HoldsVector(3)));

    EXPECT_THAT(LoadHere(model)->Predict(reversed, {}, {}), isAnswer);

    utility::BatchRows rows(kBatchSize, inOrder);
    // One row lists its features in the other order than its neighbours. An evaluator that took
    // the order from row 0 and applied it to the whole batch would exchange this row's inputs.
    rows[1] = reversed;
    const utility::BatchRows outputs = LoadHere(model, true)->PredictBatched(rows, {}, {});
    // Checked apart from the contents, because a matcher for each element also accepts an empty
    // vector.
    EXPECT_EQ(outputs.size(), kBatchSize);
    EXPECT_THAT(outputs, testing::Each(isAnswer));
}

TEST_F(PredictionTest, OutputsOutliveTheirEvaluatorAndTheirRequest)
{
    for (const bool useBatching : {false, true}) {
        SCOPED_TRACE(useBatching ? "batched" : "single");
        const auto elements = std::make_shared<Vector<float>>(3, 5.F);
        FeatureContainerVector outputs;
        {
            const auto evaluator = LoadHere(CreateAssetModel("pass_through", {DescribeVector("input")}), useBatching);
            const auto memory = utility::CreateRecycledMemoryFromVector(elements);
            const FeatureContainerVector request{{"input", utility::CreatePackedTensorWithType<float>(memory, {3})}};
            // The last row is copied out before the temporary batch is destroyed, so this row must
            // keep alive by itself the memory that it shares with the others.
            outputs = useBatching ? evaluator->PredictBatched(utility::BatchRows(kBatchSize, request), {}, {}).back()
                                  : evaluator->Predict(request, {}, {});
        }
        // The request and the evaluator are gone, so the test's own pointer must be the last one.
        // A higher count would mean that the outputs still refer to the request's memory instead
        // of their own.
        EXPECT_EQ(elements.use_count(), 1);
        // Freed memory often keeps its bytes, so the request's memory is kept and put to another use.
        std::ranges::fill(*elements, -1.F);

        EXPECT_THAT(outputs, ElementsAre(HoldsVector(5), HoldsVector(5), HoldsVector(7)));
    }
}

TEST_F(PredictionTest, EachBatchKeepsItsOwnRowsWhileLaterBatchesRun)
{
    constexpr int kBatchCount = 3;
    // Gives each row of the test its own value, such as 203 for row 3 of batch 2. A mixed-up row
    // or batch shows in the answer.
    const auto valueOf = [](int batch, std::size_t row) { return static_cast<float>(batch * 100 + row); };
    const auto passThrough = CreateAssetModel("pass_through", {DescribeVector("input")});
    const auto addition = CreateAdditionModel();
    // The pass-through model answers with its input's own memory, which no later batch may overwrite.
    const std::vector<std::tuple<const char*, ModelMockRef, std::function<FeatureContainerVector(float)>,
                                 std::function<testing::Matcher<FeatureContainerVector>(float)>>>
        cases{
            {"pass_through", passThrough,
             [](float value) { return FeatureContainerVector{{"input", MakeVector(value)}}; },
             [](float value) { return ElementsAre(HoldsVector(value), HoldsVector(value), HoldsVector(7)); }},
            {"addition", addition, [](float value) { return MakeAddition(value, 1); },
             [](float value) { return ElementsAre(HoldsVector(value + 1)); }},
        };
    for (const auto& [name, model, makeRow, isAnswer] : cases) {
        SCOPED_TRACE(name);
        const auto evaluator = LoadHere(model, true);
        std::vector<utility::BatchRows> answers;
        for (int batch = 0; batch < kBatchCount; ++batch) {
            utility::BatchRows rows;
            for (std::size_t row = 0; row < kBatchSize; ++row) {
                rows.push_back(makeRow(valueOf(batch, row)));
            }
            answers.push_back(evaluator->PredictBatched(rows, {}, {}));
        }
        // The answers are looked at only after all three batches have run. Checking each batch
        // right after its prediction would miss one that a later batch overwrites.
        for (int batch = 0; batch < kBatchCount; ++batch) {
            for (std::size_t row = 0; row < kBatchSize; ++row) {
                EXPECT_THAT(answers[batch][row], isAnswer(valueOf(batch, row))) << "batch " << batch << ", row " << row;
            }
        }
    }
}

TEST_F(PredictionTest, DoesNotRunWithoutTheNameOfEveryOutput)
{
    const FeatureContainerVector request{{"input_1", MakeVector(1)}, {"input_2", MakeVector(2)}};
    int runs = 0;
    const support::ScopedApiEntry<&OrtApi::Run> run([&](auto... arguments) {
        ++runs;
        return support::GetRealApi().Run(arguments...);
    });

    for (const bool useBatching : {false, true}) {
        SCOPED_TRACE(useBatching ? "batched" : "single");
        const auto evaluator = CreateComponent<ort::ORTEvaluator>();
        evaluator->SetModel(CreateAssetModel("multi_output_test_model", {DescribeVector("input_1")}));
        evaluator->SetShouldUseBatching(useBatching);
        {
            // The model has two outputs: the name of the first is read and that of the second
            // refused, so the load fails halfway. The entry is restored at the end of this block,
            // so the refusals below come from the evaluator's own state and not from the replaced
            // entry.
            const support::ScopedApiEntry<&OrtApi::SessionGetOutputName> onlyFirstName(
                [](const OrtSession* session, std::size_t index, auto... rest) {
                    return index == 0 ? support::GetRealApi().SessionGetOutputName(session, index, rest...)
                                      : support::Refuse();
                });
            EXPECT_THAT([&] { evaluator->LoadModel(); },
                        testing::ThrowsMessage<Ort::Exception>(testing::StrEq(support::kRefusal)));
        }
        EXPECT_THAT([&] { evaluator->Predict(request, {}, {}); }, IsRefused(eNoModel));
        EXPECT_THAT([&] { evaluator->PredictBatched(utility::BatchRows(kBatchSize, request), {}, {}); },
                    IsRefused(eNoModel));
    }
    EXPECT_EQ(runs, 0);
}

TEST_F(PredictionTest, NamesEveryOutputWithTheNamesReadAtTheLoad)
{
    const auto model = CreateAssetModel("multi_output_test_model", {DescribeVector("input_1")});
    const auto single = LoadHere(model);
    const auto batched = LoadHere(model, true);
    const FeatureContainerVector request{{"input_1", MakeVector(1)}, {"input_2", MakeVector(2)}};
    // Put in place after both models are loaded, so the names in the answers must come from what
    // the loads have kept. A prediction that asked the session for them again would not get them.
    const support::ScopedApiEntry<&OrtApi::SessionGetOutputName> noNames;
    const auto isNamed = ElementsAre(Field(&FeatureContainer::mFeatureName, "output_stack"),
                                     Field(&FeatureContainer::mFeatureName, "output_added"));

    EXPECT_THAT(single->Predict(request, {}, {}), isNamed);
    EXPECT_THAT(batched->PredictBatched(utility::BatchRows(kBatchSize, request), {}, {}), testing::Each(isNamed));
}

TEST_F(PredictionTest, RecordsItsRunsWhileTheProfilerIsOn)
{
    auto& profiler = quvcore::debug::CodeProfilerManager::Get();
    const auto single = LoadHere(CreateAdditionModel());
    const auto batched = LoadHere(CreateAdditionModel(), true);
    const auto countSamples = [&] {
        std::map<std::string, std::uint64_t> counts;
        for (const auto& log : profiler.GetProfileDataLogs()) {
            counts[log->GetName()] = log->GetSampleCount();
        }
        return counts;
    };
    // Taken after the loads and before the predictions, so samples from earlier tests do not
    // matter. The increments below also work for a name that has no log yet, since the map starts
    // it at 0.
    auto expected = countSamples();
    ++expected["quvmachinelearning.ORTEvaluator Predict"];
    ++expected["quvmachinelearning.ORTEvaluator PredictBatch"];

    // Both turns predict once with each evaluator, but only the first has profiling on, so each
    // name gains 1 and not 2. The last turn also leaves profiling off for the tests that follow.
    for (const bool isOn : {true, false}) {
        profiler.SetConditionalProfiling(isOn);
        ExpectItAdds(single);
        batched->PredictBatched(utility::BatchRows(kBatchSize, MakeAddition(1, 2)), {}, {});
    }
    // Compares all logs and not just the two names, so samples recorded under any other name
    // during these predictions would fail the test as well.
    EXPECT_EQ(countSamples(), expected);
}

} // namespace
} // namespace quvml::evaluatortests
