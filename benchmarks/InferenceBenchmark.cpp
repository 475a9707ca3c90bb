// Times the library, through its public interface, beside a blocking loop over bare ONNX Runtime.

#include "benchmarks/Ratios.h"
#include "examples/HostModel.h"

#include <quvml/quvml.h>

#include <quvcore/debug/DebugDatabase.h>
#include <quvcore/debug/Trace.h>

#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

namespace {

using namespace quvcore::literals;
using example::Await;
using quvml::BatchedInference;
using quvml::utility::FeatureContainerVector;

/// What the library chooses with a multiplier of 1, on any machine.
constexpr int kBatchSize = 8;
constexpr std::size_t kInFlight = 512;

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

/// A session with the library's options. There is only one environment in a process, so it has the library's pools.
class BareSession {
public:
    BareSession(const Model& model, int batchSize) : mBatchSize(batchSize)
    {
        Ort::SessionOptions options;
        options.DisablePerSessionThreads();
        options.SetGraphOptimizationLevel(ORT_ENABLE_ALL);
        options.AddFreeDimensionOverride("DATA_BATCH", batchSize);
        mSession = Ort::Session(mEnvironment, model.GetPath().c_str(), options);

        const std::array<std::int64_t, 2> shape{batchSize, model.mWidth};
        mInput = Ort::Value::CreateTensor<float>(Ort::AllocatorWithDefaultOptions(), shape.data(), shape.size());
        std::fill_n(mInput.GetTensorMutableData<float>(), batchSize * model.mWidth, 1.F);
    }

    void Run(int rowCount)
    {
        const char* const inputName = "input";
        const char* const outputName = "output";
        for (int row = 0; row < rowCount; row += mBatchSize) {
            mSession.Run(mRunOptions, &inputName, &mInput, 1, &outputName, 1);
        }
    }

private:
    int mBatchSize;
    Ort::Env mEnvironment;
    Ort::Session mSession{nullptr};
    Ort::RunOptions mRunOptions;
    Ort::Value mInput{nullptr};
};

/// A host that queues requests and takes every result.
class Host {
public:
    Host(const Model& model, BatchedInference batching)
        : mInput(example::MakeTensor(quvml::Vector<float>(model.mWidth, 1.F)))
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

    quvml::IMLFeatureRef mInput;
    quvml::InterfaceRef<quvml::IMLEvaluator> mEvaluator;
    std::deque<quvml::Future<FeatureContainerVector>> mInFlight;
};

} // namespace

int main(int argc, char** argv) // NOLINT(bugprone-exception-escape): a failure should end the run, loudly
{
    Ort::InitApi(OrtGetApiBase()->GetApi(16));
    quvcore::debug::SetTraceLevel("quvmachinelearning", -1);
    quvcore::debug::DebugDatabase::Instance().SetEntry("quvml.BatchSizeMultiplier", "1");
    if (!quvcore::ResultSucceeded(quvcore::config::RunInitializers())) {
        return EXIT_FAILURE;
    }

    BareSession bareDense(kDense, 1);
    BareSession bareDenseBatches(kDense, kBatchSize);
    BareSession bareTiny(kTiny, 1);
    Host dense(kDense, BatchedInference::kDisabled);
    Host denseBatched(kDense, BatchedInference::kEnabled);
    Host tiny(kTiny, BatchedInference::kDisabled);
    Host tinyBatched(kTiny, BatchedInference::kEnabled);

    const std::vector<benchmarks::Work> works{
        {"dense, single", 24, [&](int count) { dense.Stream(count); }, 16},
        {"bare dense", 24, [&](int count) { bareDense.Run(count); }, 16},
        {"dense, batched", 512, [&](int count) { denseBatched.Stream(count); }, 2},
        {"bare dense, batched", 512, [&](int count) { bareDenseBatches.Run(count); }, 2},
        {"tiny, single", 16'000, [&](int count) { tiny.Stream(count); }},
        {"tiny, batched", 16'000, [&](int count) { tinyBatched.Stream(count); }},
        {"bare tiny", 16'000, [&](int count) { bareTiny.Run(count); }},
        {"100,000 queued", 100'000, [&](int count) { tiny.Burst(count, 100'000); }},
        {"1,000 queued", 16'000, [&](int count) { tiny.Burst(count, 1'000); }},
    };
    const std::vector<benchmarks::Target> targets{
        {"dense, single", "bare dense", 1.05},   {"dense, batched", "bare dense, batched", 1.10},
        {"tiny, single", "bare tiny", 3},        {"tiny, batched", "bare tiny", 2},
        {"100,000 queued", "1,000 queued", 1.5},
    };
    return benchmarks::CompareWithTargets({argv, argv + argc}, works, targets);
}
