// usage: quvml_soak <requests> [seed]
//
// Eight clients share four evaluators, which they pause, resume and replace at random. The seed repeats each client's
// choices, though not how the threads interleave.

#include "tests/stress/Resources.h"

#include <quvcore/threads/AsyncExecutor.h>

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

namespace stress {
namespace {

using quvml::BatchedInference;
using Clock = std::chrono::steady_clock;

constexpr int kClientCount = 8;
constexpr int kEvaluatorCount = 4;
constexpr int kLongestBurst = 64;
// Counts what a client keeps between bursts. A burst adds up to 64 more before the oldest are
// checked, so one client holds at most 576 futures, and the eight together at most 4,608.
constexpr std::size_t kMostFuturesPerClient = 512;
constexpr double kMostGrowthInMiB = 16;

// Clients count from their own threads, hence the atomics. Each request ends in exactly one of the
// first five, so those add up to the number of requests.
struct Figures {
    std::atomic<int> mSucceeded = 0;
    std::atomic<int> mDropped = 0;
    std::atomic<int> mMalformed = 0;
    std::atomic<int> mFailedWithBatch = 0;
    std::atomic<int> mTerminated = 0;
    std::atomic<int> mPauses = 0;
    std::atomic<int> mReplacements = 0;
};

/// What excuses the failure of a well-formed request. It outlives its evaluator.
struct History {
    // Never goes back to false, so it excuses later failures on the same evaluator too. A
    // replacement starts with a fresh history.
    std::atomic<bool> mHasSpoiltBatch = false;
    std::atomic<bool> mIsReplaced = false;
};

struct Subject {
    BatchedInference mBatching = BatchedInference::kDisabled;
    /// Half of the evaluators see well-formed requests only, so that their batches have no excuse.
    bool mTakesMalformed = false;
    Evaluator mEvaluator;
    std::shared_ptr<History> mHistory;
};

/// The evaluators in use. Any thread.
class Subjects {
public:
    Subjects()
    {
        for (int index = 0; index < kEvaluatorCount; ++index) {
            mSubjects[index] = Create(index);
        }
    }

    // The copy shares ownership of the evaluator and its history, so a burst can finish on an
    // evaluator that another client replaces meanwhile.
    Subject Get(int index)
    {
        const std::lock_guard lock(mMutex);
        return mSubjects[index];
    }

    /// Returns the old evaluator, which goes when the clients have let go of it.
    Evaluator Replace(int index)
    {
        // Loads before taking the lock, so that the other clients go on getting evaluators while
        // this one waits for the model.
        Subject subject = Create(index);
        const std::lock_guard lock(mMutex);
        std::swap(subject, mSubjects[index]);
        // After the swap `subject` is the old one. It still holds the evaluator here, so the mark
        // is set before the last handle can go and terminate requests.
        subject.mHistory->mIsReplaced = true;
        return subject.mEvaluator;
    }

private:
    Subject Create(int index) const
    {
        // Parity chooses batching and the lower half takes malformed requests, so the four indices
        // cover all four combinations: 1 batches and takes them, 3 batches and does not. A
        // replacement keeps the traits of its index.
        const auto batching = index % 2 == 0 ? BatchedInference::kDisabled : BatchedInference::kEnabled;
        const Evaluator evaluator = Await(LoadAddition(batching)).GetReadyValue();
        evaluator->RegisterThrottleFxn(mOnThrottle);
        return {batching, index < kEvaluatorCount / 2, evaluator, std::make_shared<History>()};
    }

    std::shared_ptr<quvml::IMLEvaluator::ThrottleFxn> mOnThrottle =
        std::make_shared<quvml::IMLEvaluator::ThrottleFxn>([](auto /*notice*/) {});
    std::mutex mMutex;
    std::array<Subject, kEvaluatorCount> mSubjects;
};

// `byteCount` is independent of the shape, so that a caller can make the two disagree.
quvml::IMLFeatureRef MakeZeros(std::size_t byteCount, std::uint64_t elementSize, std::uint64_t length)
{
    const auto bytes = std::make_shared<quvml::Vector<char>>(byteCount);
    return quvml::utility::CreatePackedTensor(quvml::utility::CreateRecycledMemoryFromVector(bytes), elementSize,
                                              {length});
}

// These rely on `MakeAddition` giving exactly two inputs. Every entry must make the library refuse
// the request, or `Check` aborts. The last three differ in kind: 8 bytes for a shape that needs
// 12, a consistent tensor of four floats instead of three, and elements of 8 bytes instead of 4.
constexpr auto kMalformations = std::to_array<void (*)(Features&)>({
    [](Features& inputs) { inputs.clear(); },
    [](Features& inputs) { inputs.pop_back(); },
    [](Features& inputs) { inputs[1].mFeatureName = "unknown"; },
    [](Features& inputs) { inputs[1].mFeatureName = inputs[0].mFeatureName; },
    [](Features& inputs) { inputs[1].mFeature = {}; },
    [](Features& inputs) { inputs[1].mFeature = MakeZeros(2 * sizeof(float), sizeof(float), 3); },
    [](Features& inputs) { inputs[1].mFeature = MakeZeros(4 * sizeof(float), sizeof(float), 4); },
    [](Features& inputs) { inputs[1].mFeature = MakeZeros(3 * sizeof(double), sizeof(double), 3); },
});

/// One thread's share of the load. It holds no evaluator while it waits, and leaves none paused that is still in use.
class Client {
public:
    Client(Subjects& subjects, Figures& figures, unsigned seed) : mSubjects(subjects), mFigures(figures), mRandom(seed)
    {}

    /// Makes the requests from number `next` up to `end`.
    void Run(int next, int end)
    {
        while (next < end) {
            // Takes 1 to 64 requests: from 100, a draw of 63 ends the burst before 164, or at
            // `end` if that comes first.
            const int burstEnd = std::min(next + 1 + Below(kLongestBurst), end);
            QueueBurst(std::exchange(next, burstEnd), burstEnd);
            if (OneIn(100)) {
                ReplaceEvaluator();
            }
            CheckAllBut(kMostFuturesPerClient);
        }
        CheckAllBut(0);
    }

private:
    // Holds the history but no evaluator; a handle here would keep a replaced evaluator alive
    // until its requests were checked.
    struct Request {
        int mNumber;
        bool mIsMalformed;
        std::shared_ptr<History> mHistory;
        quvml::Future<Features> mOutputs;
    };

    // From 0 up to, but without, `bound`, which must be at least 1.
    int Below(int bound) { return std::uniform_int_distribution(0, bound - 1)(mRandom); }
    bool OneIn(int odds) { return Below(odds) == 0; }

    void QueueBurst(int first, int end)
    {
        const Subject subject = mSubjects.Get(Below(kEvaluatorCount));
        const bool pauses = OneIn(10);
        if (pauses) {
            subject.mEvaluator->Pause();
            ++mFigures.mPauses;
        }
        for (int number = first; number < end; ++number) {
            Queue(subject, number);
        }
        // Has to come before `CheckAllBut`, which would otherwise wait for requests that this
        // client itself holds up.
        if (pauses) {
            subject.mEvaluator->Resume();
        }
    }

    void Queue(const Subject& subject, int number)
    {
        Features inputs = MakeAddition(number);
        const bool isMalformed = subject.mTakesMalformed && OneIn(200);
        if (isMalformed) {
            kMalformations[Below(kMalformations.size())](inputs);
            // Marked before the request is queued, since another client may see its own request
            // fail with this batch at once. `mBatching` never changes for an evaluator, so this
            // cannot clear an earlier mark.
            subject.mHistory->mHasSpoiltBatch = subject.mBatching == BatchedInference::kEnabled;
        }
        auto outputs = subject.mEvaluator->QueueFeatures(std::move(inputs));
        if (OneIn(10)) {
            outputs = outputs.Then([](Features values) { return values; });
        }
        // The only handle to a dropped request goes at the end of this function, so its result is
        // never checked.
        if (OneIn(10)) {
            ++mFigures.mDropped;
        } else {
            mRequests.push_back({number, isMalformed, subject.mHistory, std::move(outputs)});
        }
    }

    void ReplaceEvaluator()
    {
        const Evaluator replaced = mSubjects.Replace(Below(kEvaluatorCount));
        ++mFigures.mReplacements;
        // Pausing leaves queued requests to be terminated when the last handle goes. No client can
        // get this evaluator any more, and those still in a burst let go of it before they wait.
        if (OneIn(2)) {
            replaced->Pause();
        }
    }

    // Checks the oldest first, waiting for each; 0 empties the queue.
    void CheckAllBut(std::size_t newest)
    {
        for (; mRequests.size() > newest; mRequests.pop_front()) {
            Check(mRequests.front());
        }
    }

    void Check(const Request& request)
    {
        const quvml::Result result = Await(request.mOutputs).GetResult();
        if (quvcore::ResultSucceeded(result)) {
            Require(!request.mIsMalformed, "a malformed request fails");
            Require(IsSumOf(request.mNumber, request.mOutputs.GetReadyValue()), "a request gets its own values");
            ++mFigures.mSucceeded;
        } else if (result == quvml::eModelExecutionTerminated) {
            Require(request.mHistory->mIsReplaced, "only an evaluator that goes terminates requests");
            ++mFigures.mTerminated;
        } else {
            Require(result == quvml::eBadFeature || result == quvcore::config::eGenericFailure,
                    "any other failure is the library's or the runtime's refusal of an input");
            Require(request.mIsMalformed || request.mHistory->mHasSpoiltBatch,
                    "a well-formed request is refused only with a malformed one in its batch");
            ++(request.mIsMalformed ? mFigures.mMalformed : mFigures.mFailedWithBatch);
        }
    }

    Subjects& mSubjects;
    Figures& mFigures;
    std::mt19937 mRandom;
    std::deque<Request> mRequests;
};

// The last client takes the remainder: of 1,003 requests, seven make 125 each and the last makes
// 128. The ranges don't overlap, so a sum identifies its request across all clients.
void RunClients(int requestCount, unsigned seed, Figures& figures)
{
    Subjects subjects;
    // Declared after `subjects`, so that the threads are joined before the evaluators go. Their
    // requests are all checked by then, and none is terminated without a replacement to excuse it.
    std::vector<std::jthread> threads;
    const int share = requestCount / kClientCount;
    for (int index = 0; index < kClientCount; ++index) {
        const int end = index == kClientCount - 1 ? requestCount : (index + 1) * share;
        threads.emplace_back([&, index, end] { Client(subjects, figures, seed + index).Run(index * share, end); });
    }
}

void Soak(int requestCount, unsigned seed)
{
    // Flushed at once, so that a run with a random seed can be repeated even if it crashes or
    // hangs.
    std::printf("soak: %d requests, seed %u\n", requestCount, seed);
    std::fflush(stdout);
    StartLibrary();
    // These start on first use, and stay.
    quvcore::async::GetDefaultExecutor();
    quvcore::threads::GetCPUBoundExecutor();
    // Counted after the executors have started, or their threads would keep the count from ever
    // returning to this.
    const Resources idle = Resources::Count();

    // It takes many threads' lifetimes for each of the C library's heaps to have seen its peak.
    Figures warmUp;
    // The inverted seed makes other choices than the measured run. With 0 requests the evaluators
    // are still loaded and released.
    RunClients(kIsSanitized ? 0 : requestCount / 2, ~seed, warmUp);
    AwaitReturnTo(idle);
    const double warmMiB = GetResidentMiB();

    Figures figures;
    const auto start = Clock::now();
    RunClients(requestCount, seed, figures);
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    AwaitReturnTo(idle);
    const double growthInMiB = GetResidentMiB() - warmMiB;

    std::printf("  %d succeeded, %d dropped, %d malformed, %d failed with their batch, %d terminated\n",
                figures.mSucceeded.load(), figures.mDropped.load(), figures.mMalformed.load(),
                figures.mFailedWithBatch.load(), figures.mTerminated.load());
    std::printf("  %.1f s, %d pauses, %d replacements; back at %td threads and %td handles, %+.1f MiB resident\n",
                elapsed.count(), figures.mPauses.load(), figures.mReplacements.load(), idle.mThreads, idle.mHandles,
                growthInMiB);
    // About a tenth is dropped by design, so this leaves room for terminated and refused requests.
    // It fails for 0 requests, as 0 is not more than 0.
    Require(figures.mSucceeded > requestCount / 2, "most requests succeed");
    // The sanitizers keep freed memory and records of their own.
    Require(kIsSanitized || growthInMiB < kMostGrowthInMiB, "resident memory stays level after the warm-up");
}

} // namespace
} // namespace stress

int main(int argc, char** argv)
{
    stress::Require(argc > 1, "usage: quvml_soak <requests> [seed]");
    stress::Soak(std::stoi(argv[1]), argc > 2 ? std::stoul(argv[2]) : std::random_device()());
}
