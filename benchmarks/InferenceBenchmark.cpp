// Times the library, through its public interface, beside bare ONNX Runtime: blocking loops, `RunAsync`, a session
// left at the runtime's defaults, and the plain pipeline that a host would otherwise write for itself.

#include "benchmarks/Ratios.h"
#include "examples/HostModel.h"

#include <quvml/quvml.h>

#include <quvcore/debug/DebugDatabase.h>
#include <quvcore/debug/Trace.h>

#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace quvcore::literals;
using example::Await;
using quvml::BatchedInference;
using quvml::utility::FeatureContainerVector;

/// What the library chooses with a multiplier of 1, on any machine.
constexpr int kBatchSize = 8;
constexpr std::size_t kInFlight = 512;
/// The host threads of a server whose threads each wait for their own request.
constexpr int kHostThreadCount = 8;

struct Model {
    const char* mFileName;
    std::int64_t mWidth;

    std::filesystem::path GetPath() const
    {
        return quvcore::filesupport::commondirs::ResourcesDir().FullPath() / mFileName;
    }
};

constexpr Model kTiny{"tiny.onnx", 3};
constexpr Model kDense{"dense.onnx", 2048};

constexpr const char* kInputName = "input";
constexpr const char* kOutputName = "output";

enum class Pools { kShared, kDefaults };

/// A session with the library's options. There is only one environment in a process, so it has the library's pools.
/// With `kDefaults` it is left at the runtime's defaults instead: pools of its own, whose threads spin for more work.
Ort::Session OpenSession(const Ort::Env& environment, const Model& model, int batchSize, Pools pools)
{
    Ort::SessionOptions options;
    if (pools == Pools::kShared) {
        options.DisablePerSessionThreads();
    }
    options.SetGraphOptimizationLevel(ORT_ENABLE_ALL);
    options.AddFreeDimensionOverride("DATA_BATCH", batchSize);
    return {environment, model.GetPath().c_str(), options};
}

/// A tensor of `batchSize` rows of `model`'s input, each element `value`.
Ort::Value CreateInput(const Model& model, int batchSize, float value)
{
    const std::array<std::int64_t, 2> shape{batchSize, model.mWidth};
    Ort::Value input = Ort::Value::CreateTensor<float>(Ort::AllocatorWithDefaultOptions(), shape.data(), shape.size());
    std::fill_n(input.GetTensorMutableData<float>(), batchSize * model.mWidth, value);
    return input;
}

/// A session that runs one input over and over.
class BareSession {
public:
    BareSession(const Model& model, int batchSize, Pools pools = Pools::kShared)
        : mBatchSize(batchSize),
          mSession(OpenSession(mEnvironment, model, batchSize, pools)),
          mInput(CreateInput(model, batchSize, 1.F))
    {}

    /// One blocking run after the other.
    void Run(int rowCount)
    {
        for (int row = 0; row < rowCount; row += mBatchSize) {
            mSession.Run(mRunOptions, &kInputName, &mInput, 1, &kOutputName, 1);
        }
    }

    /// Up to `kInFlight` runs at a time on the runtime's pool, each with a callback that fulfils a promise, while this
    /// thread waits for the oldest as the library's host does.
    void Stream(int count)
    {
        for (int i = 0; i < count; ++i) {
            TakeResultsUntil(kInFlight - 1);
            RunAsync();
        }
        TakeResultsUntil(0);
    }

private:
    struct Request {
        quvcore::async::Promise<void> mPromise;
        Ort::Value mOutput{nullptr};
    };

    struct InFlight {
        quvcore::async::Future<void> mFuture;
        std::unique_ptr<Request> mRequest;
    };

    static void Answer(void* request, OrtValue** /*outputs*/, std::size_t /*outputCount*/, OrtStatusPtr status)
    {
        const Ort::Status owned(status);
        auto& promise = static_cast<Request*>(request)->mPromise;
        if (owned.IsOK()) {
            promise.SetValue();
        } else {
            promise.SetException(
                std::make_exception_ptr(Ort::Exception(owned.GetErrorMessage(), owned.GetErrorCode())));
        }
    }

    void RunAsync()
    {
        auto [future, promise] = quvcore::async::CreateFutureAndPromise<void>();
        auto request = std::make_unique<Request>(Request{std::move(promise)});
        mSession.RunAsync(mRunOptions, &kInputName, &mInput, 1, &kOutputName, &request->mOutput, 1, Answer,
                          request.get());
        mInFlight.push_back({std::move(future), std::move(request)});
    }

    void TakeResultsUntil(std::size_t inFlight)
    {
        for (; mInFlight.size() > inFlight; mInFlight.pop_front()) {
            Await(mInFlight.front().mFuture);
        }
    }

    int mBatchSize;
    Ort::Env mEnvironment;
    Ort::Session mSession;
    Ort::RunOptions mRunOptions;
    Ort::Value mInput;
    std::deque<InFlight> mInFlight;
};

/// Made on first use, so that a run that filters out the works using it does not load its model.
template <class T>
class OnFirstUse {
public:
    template <class... Arguments>
    explicit OnFirstUse(Arguments... arguments) : mMake([=] { return std::make_unique<T>(arguments...); })
    {}

    T& Make()
    {
        if (!mObject) {
            mObject = mMake();
        }
        return *mObject;
    }

private:
    std::function<std::unique_ptr<T>()> mMake;
    std::unique_ptr<T> mObject;
};

/// A work on `object`, which is made before the first round is timed. A round calls `run` with it and the count.
template <class T, class Run>
benchmarks::Work WorkOn(std::string name, int count, OnFirstUse<T>& object, Run run, int roundsPerRepetition = 1)
{
    return {std::move(name), count, [&object, run](int n) { std::invoke(run, object.Make(), n); }, roundsPerRepetition,
            [&object] { object.Make(); }};
}

benchmarks::Work SpinningWorkOn(std::string name, int count, OnFirstUse<BareSession>& session, int roundsPerRepetition)
{
    benchmarks::Work work = WorkOn(std::move(name), count, session, &BareSession::Run, roundsPerRepetition);
    work.mLeavesThreadsSpinning = true;
    return work;
}

/// A host that queues requests and takes every result.
class Host {
public:
    Host(const Model& model, BatchedInference batching)
        : mWidth(static_cast<std::size_t>(model.mWidth)), mInput(example::MakeTensor(quvml::Vector<float>(mWidth, 1.F)))
    {
        const auto describe = [&](const char* name) {
            return quvml::FeatureDescriptions{
                example::FloatDescription::Create(name, {static_cast<std::uint64_t>(model.mWidth)})};
        };
        mEvaluator = Await(quvml::CreatePreferredEvaluator(
            quvml::CreateComponent<example::HostModel>(model.GetPath(), describe("input"), describe("output")),
            batching));
    }

    void Stream(int count)
    {
        for (int i = 0; i < count; ++i) {
            TakeResultsUntil(kInFlight - 1);
            Queue();
        }
        TakeResultsUntil(0);
    }

    /// Queues a request and waits for its result, `count` times. Any number of threads may do this at once, each with
    /// an input of its own, as each thread of a server has its own data.
    void OneAtATime(int count)
    {
        const quvml::IMLFeatureRef input = example::MakeTensor(quvml::Vector<float>(mWidth, 1.F));
        for (int i = 0; i < count; ++i) {
            Await(mEvaluator->QueueFeatures({{"input"_ImmutableString, input}}));
        }
    }

    /// Lets the queue grow to `depth` requests before the worker may take them, as often as `count` needs.
    void Burst(int count, int depth)
    {
        for (int done = 0; done < count; done += depth) {
            mEvaluator->Pause();
            for (int i = 0; i < depth; ++i) {
                Queue();
            }
            mEvaluator->Resume();
            TakeResultsUntil(0);
        }
    }

private:
    void Queue() { mInFlight.push_back(mEvaluator->QueueFeatures({{"input"_ImmutableString, mInput}})); }

    void TakeResultsUntil(std::size_t inFlight)
    {
        for (; mInFlight.size() > inFlight; mInFlight.pop_front()) {
            Await(mInFlight.front());
        }
    }

    std::size_t mWidth;
    quvml::IMLFeatureRef mInput;
    quvml::InterfaceRef<quvml::IMLEvaluator> mEvaluator;
    std::deque<quvml::Future<FeatureContainerVector>> mInFlight;
};

/// The plain pipeline that a host would write for itself on the bare runtime. The host's thread queues each request,
/// with its own copy of the input, under a mutex and wakes the one worker thread through a condition variable; the
/// worker takes up to a batch of the waiting requests at a time, oldest first, pads them to a full batch with zeros,
/// runs the session, and answers each request's `std::future` with its own copy of its row of the output, or with the
/// run's exception. The worker stops once the pipeline is destroyed and the queue is empty.
class Pipeline {
public:
    Pipeline(const Model& model, int batchSize)
        : mBatchSize(static_cast<std::size_t>(batchSize)),
          mWidth(static_cast<std::size_t>(model.mWidth)),
          mSession(OpenSession(mEnvironment, model, batchSize, Pools::kShared)),
          mInput(CreateInput(model, batchSize, 0.F)),
          mHostInput(model.mWidth, 1.F)
    {
        mWorker = std::thread([this] { Serve(); });
    }

    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    ~Pipeline()
    {
        {
            const std::lock_guard lock(mMutex);
            mIsStopping = true;
        }
        mWake.notify_one();
        mWorker.join();
    }

    /// As the library's host streams its requests.
    void Stream(int count)
    {
        for (int i = 0; i < count; ++i) {
            TakeResultsUntil(kInFlight - 1);
            Queue();
        }
        TakeResultsUntil(0);
    }

    /// Queues a request and waits for its result, `count` times, as `Host::OneAtATime` does. Any number of threads may
    /// do this at once.
    void OneAtATime(int count)
    {
        for (int i = 0; i < count; ++i) {
            Request request{mHostInput, {}};
            std::future<Row> future = request.mPromise.get_future();
            {
                const std::lock_guard lock(mMutex);
                mQueue.push_back(std::move(request));
            }
            mWake.notify_one();
            future.get();
        }
    }

private:
    using Row = std::vector<float>;

    struct Request {
        Row mInput;
        std::promise<Row> mPromise;
    };

    void Queue()
    {
        Request request{mHostInput, {}};
        mInFlight.push_back(request.mPromise.get_future());
        {
            const std::lock_guard lock(mMutex);
            mQueue.push_back(std::move(request));
        }
        mWake.notify_one();
    }

    void TakeResultsUntil(std::size_t inFlight)
    {
        for (; mInFlight.size() > inFlight; mInFlight.pop_front()) {
            mInFlight.front().get();
        }
    }

    void Serve()
    {
        std::vector<Request> taken;
        taken.reserve(mBatchSize);
        for (;;) {
            {
                std::unique_lock lock(mMutex);
                mWake.wait(lock, [this] { return mIsStopping || !mQueue.empty(); });
                if (mQueue.empty()) {
                    return;
                }
                const auto end = mQueue.begin() + static_cast<std::ptrdiff_t>(std::min(mQueue.size(), mBatchSize));
                std::move(mQueue.begin(), end, std::back_inserter(taken));
                mQueue.erase(mQueue.begin(), end);
            }
            Answer(taken);
            taken.clear();
        }
    }

    void Answer(std::span<Request> requests)
    {
        float* const rows = mInput.GetTensorMutableData<float>();
        for (std::size_t row = 0; row < requests.size(); ++row) {
            std::ranges::copy(requests[row].mInput, rows + row * mWidth);
        }
        std::fill(rows + requests.size() * mWidth, rows + mBatchSize * mWidth, 0.F);
        std::size_t answered = 0;
        try {
            Ort::Value output{nullptr};
            mSession.Run(mRunOptions, &kInputName, &mInput, 1, &kOutputName, &output, 1);
            const float* const results = output.GetTensorMutableData<float>();
            for (; answered < requests.size(); ++answered) {
                const float* const begin = results + answered * mWidth;
                requests[answered].mPromise.set_value(Row(begin, begin + mWidth));
            }
        } catch (...) {
            for (; answered < requests.size(); ++answered) {
                requests[answered].mPromise.set_exception(std::current_exception());
            }
        }
    }

    std::size_t mBatchSize;
    std::size_t mWidth;
    Ort::Env mEnvironment;
    Ort::Session mSession;
    Ort::RunOptions mRunOptions;
    Ort::Value mInput;
    Row mHostInput;
    std::deque<std::future<Row>> mInFlight;
    /// Guards `mQueue` and `mIsStopping`, which the worker waits on through `mWake`. Held only to move requests.
    std::mutex mMutex;
    std::condition_variable mWake;
    std::deque<Request> mQueue;
    bool mIsStopping = false;
    std::thread mWorker;
};

/// Host threads that live as long as this, so that each keeps what it has learnt about its waits from round to round,
/// as a server's threads would. `Run` has each of them call `work` with its count, and returns once all have.
class HostThreads {
public:
    using Work = std::function<void(int count)>;

    explicit HostThreads(int threadCount)
    {
        for (int i = 0; i < threadCount; ++i) {
            mThreads.emplace_back([this] { Serve(); });
        }
    }

    HostThreads(const HostThreads&) = delete;
    HostThreads& operator=(const HostThreads&) = delete;

    ~HostThreads()
    {
        {
            const std::lock_guard lock(mMutex);
            mIsStopping = true;
        }
        mChanged.notify_all();
        for (std::thread& thread : mThreads) {
            thread.join();
        }
    }

    void Run(const Work& work, int count)
    {
        std::unique_lock lock(mMutex);
        mWork = &work;
        mCount = count;
        mBusyCount = mThreads.size();
        ++mRound;
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return mBusyCount == 0; });
        mWork = nullptr;
    }

private:
    void Serve()
    {
        std::unique_lock lock(mMutex);
        for (std::uint64_t round = 0;;) {
            mChanged.wait(lock, [&] { return mIsStopping || mRound != round; });
            if (mIsStopping) {
                return;
            }
            round = mRound;
            const Work& work = *mWork;
            const int count = mCount;
            lock.unlock();
            work(count);
            lock.lock();
            if (--mBusyCount == 0) {
                mChanged.notify_all();
            }
        }
    }

    /// Guards every member below it; `mChanged` tells of a new round, of its end and of the stop.
    std::mutex mMutex;
    std::condition_variable mChanged;
    const Work* mWork = nullptr;
    int mCount = 0;
    std::size_t mBusyCount = 0;
    std::uint64_t mRound = 0;
    bool mIsStopping = false;
    std::vector<std::thread> mThreads;
};

/// A work in which each of `threads` calls `oneAtATime` on `object`, with the round's count. A unit is one request on
/// each thread, so its wall time is the latency of a request, from its queueing to its result in the host's hand.
template <class T>
benchmarks::Work OnHostThreads(std::string name, int count, OnFirstUse<HostThreads>& threads, OnFirstUse<T>& object,
                               void (T::*oneAtATime)(int))
{
    return {std::move(name), count,
            [&threads, &object, oneAtATime](int n) {
                T& target = object.Make();
                threads.Make().Run([&target, oneAtATime](int perThread) { (target.*oneAtATime)(perThread); }, n);
            },
            1,
            [&threads, &object] {
                threads.Make();
                object.Make();
            }};
}

} // namespace

int main(int argc, char** argv) // NOLINT(bugprone-exception-escape): a failure should end the run, loudly
{
    Ort::InitApi(OrtGetApiBase()->GetApi(16));
    quvcore::debug::SetTraceLevel("quvmachinelearning", -1);
    quvcore::debug::DebugDatabase::Instance().SetEntry("quvml.BatchSizeMultiplier", "1");
    if (!quvcore::ResultSucceeded(quvcore::config::RunInitializers())) {
        return EXIT_FAILURE;
    }

    OnFirstUse<BareSession> bareDense(kDense, 1);
    OnFirstUse<BareSession> bareDenseDefaults(kDense, 1, Pools::kDefaults);
    OnFirstUse<BareSession> bareDenseBatches(kDense, kBatchSize);
    OnFirstUse<BareSession> bareTiny(kTiny, 1);
    OnFirstUse<BareSession> bareTinyBatches(kTiny, kBatchSize);
    OnFirstUse<Host> dense(kDense, BatchedInference::kDisabled);
    OnFirstUse<Host> denseBatched(kDense, BatchedInference::kEnabled);
    OnFirstUse<Host> tiny(kTiny, BatchedInference::kDisabled);
    OnFirstUse<Host> tinyBatched(kTiny, BatchedInference::kEnabled);
    OnFirstUse<Pipeline> pipelineTiny(kTiny, 1);
    OnFirstUse<Pipeline> pipelineTinyBatches(kTiny, kBatchSize);
    OnFirstUse<HostThreads> hostThreads(kHostThreadCount);

    using benchmarks::Measure;
    const std::vector<benchmarks::Work> works{
        WorkOn("dense, single", 24, dense, &Host::Stream, 16),
        WorkOn("bare dense", 24, bareDense, &BareSession::Run, 16),
        SpinningWorkOn("bare dense, defaults", 24, bareDenseDefaults, 4),
        WorkOn("dense, batched", 512, denseBatched, &Host::Stream, 2),
        WorkOn("bare dense, batched", 512, bareDenseBatches, &BareSession::Run, 2),
        WorkOn("tiny, single", 16'000, tiny, &Host::Stream),
        WorkOn("tiny, batched", 16'000, tinyBatched, &Host::Stream),
        WorkOn("bare tiny", 16'000, bareTiny, &BareSession::Run),
        WorkOn("bare tiny, RunAsync", 16'000, bareTiny, &BareSession::Stream),
        WorkOn("bare tiny, batched", 16'000, bareTinyBatches, &BareSession::Run),
        WorkOn("pipeline tiny", 16'000, pipelineTiny, &Pipeline::Stream),
        WorkOn("pipeline tiny, batched", 16'000, pipelineTinyBatches, &Pipeline::Stream),
        WorkOn("tiny, one at a time", 4'000, tiny, &Host::OneAtATime),
        WorkOn("pipeline tiny, one at a time", 4'000, pipelineTiny, &Pipeline::OneAtATime),
        OnHostThreads("tiny, 8 threads one at a time", 2'000, hostThreads, tiny, &Host::OneAtATime),
        OnHostThreads("pipeline tiny, 8 threads one at a time", 2'000, hostThreads, pipelineTiny,
                      &Pipeline::OneAtATime),
        WorkOn("100,000 queued", 100'000, tiny, [](Host& host, int count) { host.Burst(count, 100'000); }),
        WorkOn("1,000 queued", 16'000, tiny, [](Host& host, int count) { host.Burst(count, 1'000); }),
    };
    const std::vector<benchmarks::Target> targets{
        {"dense, single", "bare dense", 1.05},
        {"dense, batched", "bare dense, batched", 1.10},
        {"dense, single", "bare dense, defaults", std::nullopt},
        {"dense, single", "bare dense, defaults", std::nullopt, Measure::kCPUTime},
        {"tiny, single", "pipeline tiny", 1.0},
        {"tiny, single", "pipeline tiny", 1.2, Measure::kCPUTime},
        {"tiny, single", "bare tiny, RunAsync", 1.2},
        {"tiny, single", "bare tiny", std::nullopt},
        {"tiny, single", "bare tiny", std::nullopt, Measure::kCPUTime},
        {"tiny, batched", "pipeline tiny, batched", 1.0},
        {"tiny, batched", "pipeline tiny, batched", 1.2, Measure::kCPUTime},
        {"tiny, batched", "bare tiny", std::nullopt},
        {"tiny, batched", "bare tiny, batched", std::nullopt},
        {"tiny, batched", "bare tiny, batched", std::nullopt, Measure::kCPUTime},
        {"tiny, one at a time", "pipeline tiny, one at a time", std::nullopt},
        {"tiny, one at a time", "pipeline tiny, one at a time", std::nullopt, Measure::kCPUTime},
        {"tiny, 8 threads one at a time", "pipeline tiny, 8 threads one at a time", 1.0},
        {"tiny, 8 threads one at a time", "pipeline tiny, 8 threads one at a time", 1.2, Measure::kCPUTime},
        {"100,000 queued", "1,000 queued", 1.5},
    };
    return benchmarks::CompareWithTargets({argv, argv + argc}, works, targets);
}
