/*
 * Gives tests a `LocalEvaluator` with its own queue and worker, whose model step is trivial: a
 * request is one int, and its answer is a copy of its input. `MakeNumberModel` describes such an
 * input, `MakeRequest` builds it, and `NumberOf` reads it back from a request or an answer. A test
 * sets hooks in a `Script`; the evaluator calls them and records there what it did. Nothing in
 * `Script` is locked, so touch it while the worker is idle or held at a gate, or after passing a
 * gate that the worker opened.
 */
#pragma once

#include "LocalEvaluator.h"
#include "verification/features/FeatureDescriptionMock.h"

#include <quvml/quvml.h>
#include <quvml/tests/ModelMock.h>

#include <quvcore/classref/Mocks.h>
#include <quvcore/debug/DebugDatabase.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quvml::tests {

using utility::BatchRows;
using utility::FeatureContainerVector;

inline void SetMultiplier(const char* text)
{
    quvcore::debug::DebugDatabase::Instance().SetEntry("quvml.BatchSizeMultiplier", text);
}

inline InterfaceRef<IMLModel> MakeNumberModel(const ITensorFeatureDescription::ShapeType& shape = {1})
{
    auto model = quvcore::classref::NiceMock<ModelMock>::Create();
    const FeatureDescriptions inputs{CreateDescription("number", shape, features::kInt32TensorFeatureType)};
    ON_CALL(*model.Get(), GetInputFeatureDescriptions).WillByDefault(testing::Return(inputs));
    return model;
}

/// A request is one number. Padding is 0, and a negative number fails its prediction.
inline FeatureContainerVector MakeRequest(int number)
{
    // Count first, then value: one element that holds `number`, which matches the shape {1}.
    const auto elements = std::make_shared<Vector<int>>(1, number);
    return {
        {"number", utility::CreatePackedTensorWithType<int>(utility::CreateRecycledMemoryFromVector(elements), {1})}};
}

inline int NumberOf(const FeatureContainerVector& features)
{
    // The cast is unchecked: the first feature has to be an int tensor with at least one element.
    return *reinterpret_cast<const int*>(ITensorMLFeatureAccessorRef(features.at(0).mFeature)->GetData());
}

/// What a test scripts and what its evaluator has done. It outlives the evaluator.
struct Script {
    std::function<bool()> mRequiresFullBatches = [] { return true; };
    /// Runs after the load has noted how it would size its session.
    std::function<void()> mOnLoad = [] {};
    // Gets the outputs, at first a copy of the inputs, and may change even the number of rows.
    std::function<void(BatchRows&)> mOnPredict = [](BatchRows&) {};
    /// Runs before the worker takes the queue.
    std::function<void()> mOnTake = [] {};

    bool mLoadedForBatches = false;
    std::vector<std::vector<int>> mPredictions;
    std::thread::id mWorkerThread;
    std::thread::id mDestroyingThread;
    quvcore::threads::Gate mDestroyed;
};

/// Answers each request with its own inputs.
class EchoEvaluator final : public LocalEvaluator {
public:
    explicit EchoEvaluator(Script& script) : mScript(script) {}

    ~EchoEvaluator() override
    {
        mScript.mDestroyingThread = std::this_thread::get_id();
        // Opened last, because a test that passes the gate reads the thread id and may then
        // destroy the script.
        mScript.mDestroyed.Open();
    }

    std::int32_t ReservedOperation() override { return 0; }
    InterfaceRef<UnknownBase> GetInstanceRef() override { return GetSharedFromThis(); }
    const char* GetEvaluatorName() const override { return "Echo"; }
    bool RequiresFullBatches() const override { return mScript.mRequiresFullBatches(); }

    void LoadModel() override
    {
        mScript.mWorkerThread = std::this_thread::get_id();
        mScript.mLoadedForBatches = DrainsInBatches();
        mScript.mOnLoad();
    }

    FeatureContainerVector Predict(const FeatureContainerVector& inputs, const FeatureDescriptions& inputDescriptions,
                                   const FeatureDescriptions& outputDescriptions) override
    {
        // Goes through the batched path, so that a single request is recorded as a prediction of
        // one number. `mOnPredict` has to leave at least one row for `front`.
        return PredictBatched({inputs}, inputDescriptions, outputDescriptions).front();
    }

    BatchRows PredictBatched(const BatchRows& rows, const FeatureDescriptions&, const FeatureDescriptions&) override
    {
        std::vector<int>& numbers = mScript.mPredictions.emplace_back();
        // Recorded before the check below, so a prediction that throws still shows in
        // `mPredictions`. `min` needs at least one row.
        std::ranges::transform(rows, std::back_inserter(numbers), NumberOf);
        if (std::ranges::min(numbers) < 0) {
            throw std::runtime_error("negative");
        }
        BatchRows outputs = rows;
        mScript.mOnPredict(outputs);
        return outputs;
    }

    RequestQueue PopQueuedFeatureRequests() override
    {
        // Runs before anything leaves the queue, so a hook that throws makes a taking that has
        // taken nothing.
        mScript.mOnTake();
        return LocalEvaluator::PopQueuedFeatureRequests();
    }

    using LocalEvaluator::ChooseFillWait;
    std::uint64_t GetBatchSize() const { return mBatchSize; }
    void SetBatchSize(std::uint64_t batchSize) { mBatchSize = batchSize; }
    quvcore::threads::RecursiveMutex& GetMutex() { return mMutex; }
    void WaitForNotices() { mNotificationExecutor->WaitUntilIdle(); }

private:
    Script& mScript;
};

} // namespace quvml::tests
