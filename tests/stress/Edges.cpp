// usage: quvml_edges <descriptions|outputs|throttling|all> <rounds> [seed]
//
// Hosts at the edges: input descriptions that give no row of zeros to pad a batch with, or that fail once the model is
// loaded; models whose outputs the library cannot present; throttling callbacks that throw or are empty. Each case runs
// its rounds on a thread of its own, with a new evaluator every round. Every request has to end in time, with its own
// values or with the failure that its case calls for, and a callback registered after failing ones has to hear of every
// change of the queue.

#include "tests/stress/Host.h"

#include <quvcore/debug/DebugDatabase.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace stress {
namespace {

using enum quvml::BatchedInference;
using quvml::IMLEvaluator;
using Clock = std::chrono::steady_clock;

/// With the setting at 1, every batch has eight rows.
constexpr int kBatchSize = 8;
/// Batches that go out before a short one. The worker waits for more rows as long as a batch takes once it has timed
/// four batches, and otherwise up to 1.5 s; even with a tenth of the requests dropped, four are all but certain.
constexpr int kLeadingBatches = 6;
/// The throttling thresholds: eight batches with batching, 512 requests without.
constexpr int kMostQueuedInBatches = 8 * kBatchSize;
constexpr int kMostQueuedOneByOne = 512;

/// What the host's own model throws, a code that the library has no use for.
constexpr auto kHostsError = static_cast<quvml::Result>(0xE0570001);

struct Figures {
    std::atomic<int> mSucceeded = 0;
    std::atomic<int> mRefused = 0;
    std::atomic<int> mDropped = 0;
    std::atomic<long> mNotices = 0;
};

struct Request {
    int mNumber;
    quvml::Future<Features> mOutputs;
};

using MakeRequest = Features (*)(int number);

/// One round of a case: its choices and its requests. One thread.
class Round {
public:
    Round(const std::string& caseName, std::mt19937& random, Figures& figures)
        : mCaseName(caseName), mRandom(random), mFigures(figures)
    {}

    int Below(int bound) { return std::uniform_int_distribution(0, bound - 1)(mRandom); }
    bool OneIn(int odds) { return Below(odds) == 0; }

    /// Queues `count` requests while the worker is held, so that it takes all at once and batches them in order. One in
    /// ten is dropped before the worker can see it, and one in ten is held through a continuation. Returns the held
    /// ones.
    std::vector<Request> QueueHeld(const Evaluator& evaluator, int count, MakeRequest make)
    {
        std::vector<Request> held;
        Require(evaluator->Pause(), "a started evaluator has a worker to hold");
        for (int number = 0; number < count; ++number) {
            auto outputs = evaluator->QueueFeatures(make(number));
            if (OneIn(10)) {
                ++mFigures.mDropped;
                continue;
            }
            if (OneIn(10)) {
                outputs = outputs.Then([](Features values) { return values; });
            }
            held.push_back({number, std::move(outputs)});
        }
        evaluator->Resume();
        return held;
    }

    void RequireSum(const Request& request)
    {
        const auto& outputs = Await(request.mOutputs);
        Expect(quvcore::ResultSucceeded(outputs.GetResult()), outputs.GetResult(),
               "a request that the library can serve succeeds");
        Require(IsSumOf(request.mNumber, outputs.GetReadyValue()), "a request gets its own values");
        ++mFigures.mSucceeded;
    }

    void RequireFailure(const Request& request, quvml::Result expected, const char* expectation)
    {
        const quvml::Result result = Await(request.mOutputs).GetResult();
        Expect(result == expected, result, expectation);
        ++mFigures.mRefused;
    }

    Figures& GetFigures() { return mFigures; }

private:
    void Expect(bool holds, quvml::Result result, const char* expectation) const
    {
        if (!holds) {
            std::printf("%s: request %s with 0x%08X\n", mCaseName.c_str(),
                        quvcore::ResultSucceeded(result) ? "succeeded" : "failed", static_cast<unsigned>(result));
        }
        Require(holds, expectation);
    }

    const std::string& mCaseName;
    std::mt19937& mRandom;
    Figures& mFigures;
};

/// One host, tried in every round.
struct Case {
    std::string mName;
    std::function<void(Round&)> mRun;
};

Evaluator Load(quvml::InterfaceRef<quvml::IMLModel> model, quvml::BatchedInference batching)
{
    const auto loading = quvml::CreatePreferredEvaluator(std::move(model), batching);
    Require(quvcore::ResultSucceeded(Await(loading).GetResult()), "the model loads");
    return loading.GetReadyValue();
}

/// Names an input and nothing more, so that it has no shape and no element type.
class NameOnly final : public quvml::IFeatureDescription {
public:
    explicit NameOnly(quvml::ImmutableString name) : mName(std::move(name)) {}

    quvml::ImmutableString GetName() const override { return mName; }

private:
    void* QueryMap(const _GUID& id) override { return quvml::FindPart<IFeatureDescription>(this, id); }

    quvml::ImmutableString mName;
};

using Description = quvml::InterfaceRef<quvml::IFeatureDescription>;

struct Unpaddable {
    const char* mName;
    Description (*mDescribe)(const char* inputName);
};

constexpr auto kUnpaddables = std::to_array<Unpaddable>({
    {"open dimension",
     [](const char* inputName) {
         return example::FloatDescription::Create(inputName, {std::numeric_limits<std::uint64_t>::max()});
     }},
    {"row of 2^40", [](const char* inputName) { return example::FloatDescription::Create(inputName, {1ULL << 40}); }},
    {"no tensor description",
     [](const char* inputName) { return Description(quvml::CreateComponent<NameOnly>(inputName)); }},
    {"empty description", [](const char* /*inputName*/) { return Description(); }},
});

/// Full batches need no padding, so they succeed; the short one at the end fails as a whole.
void RunUnpaddable(const Unpaddable& unpaddable, Round& round)
{
    auto inputs = DescribeVectors({"input1", "input2"});
    const int spoilt = round.Below(3);
    for (std::size_t index = 0; index < inputs.size(); ++index) {
        if (spoilt == 2 || static_cast<std::size_t>(spoilt) == index) {
            inputs[index] = unpaddable.mDescribe(index == 0 ? "input1" : "input2");
        }
    }
    const Evaluator evaluator = Load(MakeModel("simple_addition", inputs), kEnabled);
    const int count = kBatchSize * (kLeadingBatches + round.Below(3)) + round.Below(kBatchSize);
    const std::vector<Request> held = round.QueueHeld(evaluator, count, MakeAddition);
    const std::size_t fullRows = held.size() / kBatchSize * kBatchSize;
    for (std::size_t index = 0; index < held.size(); ++index) {
        if (index < fullRows) {
            round.RequireSum(held[index]);
        } else {
            round.RequireFailure(held[index], quvml::eBadFeatureDescriptions,
                                 "a batch that needs padding that the descriptions cannot give fails");
        }
    }
}

/// A host model whose input descriptions fail from the moment that the host says so.
class LosingModel final : public quvml::IMLModel, public quvml::IONNXMLModelAccessor {
public:
    explicit LosingModel(quvml::InterfaceRef<quvml::IMLModel> model) : mModel(std::move(model)) {}

    void Lose() { mIsLost = true; }

    quvml::ImmutableString GetName() const override { return mModel->GetName(); }
    bool IsEncrypted() const override { return false; }
    std::array<unsigned char, 16> GetEncryptionKey() const override { return {}; }
    quvml::FeatureDescriptions GetOutputFeatureDescriptions() const override
    {
        return mModel->GetOutputFeatureDescriptions();
    }
    bool DoesSupportBatchedInference() const override { return true; }

    quvml::FeatureDescriptions GetInputFeatureDescriptions() const override
    {
        if (mIsLost) {
            throw quvcore::config::quv_exception("The host's descriptions are gone", kHostsError);
        }
        return mModel->GetInputFeatureDescriptions();
    }

    std::shared_ptr<quvml::RecycledMemory> GetONNXMLModel() const override
    {
        return quvml::InterfaceRef<quvml::IONNXMLModelAccessor>(mModel)->GetONNXMLModel();
    }

private:
    void* QueryMap(const _GUID& id) override { return quvml::FindPart<IMLModel, IONNXMLModelAccessor>(this, id); }

    quvml::InterfaceRef<quvml::IMLModel> mModel;
    std::atomic<bool> mIsLost = false;
};

void RunLostDescriptions(quvml::BatchedInference batching, Round& round)
{
    const auto model =
        quvml::CreateComponent<LosingModel>(MakeModel("simple_addition", DescribeVectors({"input1", "input2"})));
    const Evaluator evaluator = Load(model, batching);
    model->Lose();
    for (const Request& request : round.QueueHeld(evaluator, 1 + round.Below(3 * kBatchSize), MakeAddition)) {
        round.RequireFailure(request, kHostsError, "a request fails with the host's error when its descriptions fail");
    }
}

std::vector<Case> DescribeBadly()
{
    std::vector<Case> cases;
    for (const Unpaddable& unpaddable : kUnpaddables) {
        cases.push_back({unpaddable.mName, [unpaddable](Round& round) { RunUnpaddable(unpaddable, round); }});
    }
    for (const auto batching : {kDisabled, kEnabled}) {
        cases.push_back({batching == kEnabled ? "lost descriptions, batched" : "lost descriptions",
                         [batching](Round& round) { RunLostDescriptions(batching, round); }});
    }
    return cases;
}

Features MakeInput(int number)
{
    const auto n = static_cast<float>(number);
    return {{"input", example::MakeTensor({n, -n, 1})}};
}

/// Every request fails, in full batches and in the padded one at the end alike.
void RunUnpresentable(const std::string& model, quvml::BatchedInference batching, Round& round)
{
    const Evaluator evaluator = Load(MakeModel(model, DescribeVectors({"input"})), batching);
    const int count = batching == kEnabled ? kBatchSize * kLeadingBatches + round.Below(2 * kBatchSize)
                                           : 1 + round.Below(2 * kBatchSize);
    for (const Request& request : round.QueueHeld(evaluator, count, MakeInput)) {
        round.RequireFailure(request, quvml::eBadFeature,
                             "an output that the library cannot present fails the request");
    }
}

std::vector<Case> PresentNothing()
{
    std::vector<Case> cases;
    for (const char* output : {"float16", "int8", "uint8", "uint64", "string", "sequence"}) {
        for (const auto batching : {kDisabled, kEnabled}) {
            const std::string model = std::string(output) + "_output";
            cases.push_back({model + (batching == kEnabled ? ", batched" : ""),
                             [model, batching](Round& round) { RunUnpresentable(model, batching, round); }});
        }
    }
    return cases;
}

/// Keeps count of the notices that a callback hears. Any thread.
class Listener {
public:
    explicit Listener(Figures& figures) : mFigures(figures) {}

    void Hear(IMLEvaluator::ThrottleOptions notice)
    {
        {
            const std::lock_guard lock(mMutex);
            ++mCount;
            mPauses += notice == IMLEvaluator::kPause ? 1 : 0;
            mLast = notice;
        }
        ++mFigures.mNotices;
        mHeard.notify_all();
    }

    /// Waits until the notice after the queue was taken has arrived, and returns how many of them said `kPause`.
    int AwaitTaking(int queuedCount)
    {
        std::unique_lock lock(mMutex);
        const bool isTaken =
            mHeard.wait_for(lock, kPatience, [&] { return mCount > queuedCount && mLast == IMLEvaluator::kResume; });
        Require(isTaken, "a callback after failing ones hears a notice for every queueing, and kResume once drained");
        return mPauses;
    }

private:
    Figures& mFigures;
    std::mutex mMutex;
    std::condition_variable mHeard;
    int mCount = 0;
    int mPauses = 0;
    IMLEvaluator::ThrottleOptions mLast = IMLEvaluator::kResume;
};

/// Failing callbacks come first, one of them or both in either order; the listener comes after them.
void RunFailingCallbacks(quvml::BatchedInference batching, Round& round)
{
    using Callback = std::shared_ptr<IMLEvaluator::ThrottleFxn>;
    std::vector<Callback> failing{std::make_shared<IMLEvaluator::ThrottleFxn>(
                                      [](auto) { throw std::runtime_error("The host's callback fails"); }),
                                  std::make_shared<IMLEvaluator::ThrottleFxn>()};
    if (round.OneIn(2)) {
        std::swap(failing[0], failing[1]);
    }
    if (round.OneIn(3)) {
        failing.pop_back();
    }
    const auto listener = std::make_shared<Listener>(round.GetFigures());
    const auto listening =
        std::make_shared<IMLEvaluator::ThrottleFxn>([listener](auto notice) { listener->Hear(notice); });

    const Evaluator evaluator = Load(MakeModel("simple_addition", DescribeVectors({"input1", "input2"})), batching);
    for (const Callback& callback : failing) {
        evaluator->RegisterThrottleFxn(callback);
    }
    evaluator->RegisterThrottleFxn(listening);

    // Now and then more than the threshold, so that a kPause has to be heard as well.
    const int threshold = batching == kEnabled ? kMostQueuedInBatches : kMostQueuedOneByOne;
    const bool crosses = round.OneIn(4);
    const int count = crosses ? threshold + 1 + round.Below(4 * kBatchSize)
                              : kBatchSize * kLeadingBatches + round.Below(kBatchSize * kLeadingBatches);
    const std::vector<Request> held = round.QueueHeld(evaluator, count, MakeAddition);
    for (const Request& request : held) {
        round.RequireSum(request);
    }
    const int pauses = listener->AwaitTaking(count);
    Require(count <= threshold || pauses > 0, "a callback after failing ones hears kPause when the queue is too long");
}

std::vector<Case> FailCallbacks()
{
    return {{"failing callbacks", [](Round& round) { RunFailingCallbacks(kDisabled, round); }},
            {"failing callbacks, batched", [](Round& round) { RunFailingCallbacks(kEnabled, round); }}};
}

void RunScenario(std::string_view name, const std::vector<Case>& cases, int rounds, unsigned seed)
{
    std::printf("edges: %.*s, %d rounds of %zu cases, seed %u\n", static_cast<int>(name.size()), name.data(), rounds,
                cases.size(), seed);
    std::fflush(stdout);
    Figures figures;
    const auto start = Clock::now();
    {
        std::vector<std::jthread> threads;
        for (std::size_t index = 0; index < cases.size(); ++index) {
            threads.emplace_back([&, index] {
                std::mt19937 random(seed + static_cast<unsigned>(index));
                for (int number = 0; number < rounds; ++number) {
                    Round round(cases[index].mName, random, figures);
                    cases[index].mRun(round);
                }
            });
        }
    }
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    std::printf("  %d succeeded, %d failed as their case calls for, %d dropped, %ld notices heard; %.1f s\n",
                figures.mSucceeded.load(), figures.mRefused.load(), figures.mDropped.load(), figures.mNotices.load(),
                elapsed.count());
    std::fflush(stdout);
}

} // namespace
} // namespace stress

int main(int argc, char** argv)
{
    using namespace stress;
    const std::map<std::string_view, std::vector<Case> (*)()> scenarios{
        {"descriptions", DescribeBadly}, {"outputs", PresentNothing}, {"throttling", FailCallbacks}};
    const std::string_view chosen = argc > 1 ? argv[1] : "";
    Require((argc == 3 || argc == 4) && (chosen == "all" || scenarios.contains(chosen)),
            "usage: quvml_edges <descriptions|outputs|throttling|all> <rounds> [seed]");
    const int rounds = std::stoi(argv[2]);
    const unsigned seed = argc > 3 ? std::stoul(argv[3]) : std::random_device()();

    StartLibrary();
    quvcore::debug::DebugDatabase::Instance().SetEntry("quvml.BatchSizeMultiplier", "1");
    for (const auto& [name, makeCases] : scenarios) {
        if (chosen == "all" || chosen == name) {
            RunScenario(name, makeCases(), rounds, seed);
        }
    }
}
