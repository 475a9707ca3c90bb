#include "verification/EvaluatorMock.h"

#include <vossa/vossa.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <utility>
#include <vector>

VOSSA_TAGS("vorpa");

namespace quvml {
namespace {

constexpr auto kArea = "quvmachinelearning.GenericPipelineTests";
constexpr int kQueueCount = 10;
constexpr int kThreadCount = 10;

class Int64MLFeature final : public IMLFeature {
public:
    static constexpr Identifier<Int64MLFeature> kId{"FE0B49C0-516D-4195-9CB3-4AA821307B0C"};

    static InterfaceRef<Int64MLFeature> Create() { return CreateComponent<Int64MLFeature>(); }

    virtual InterfaceRef<UnknownBase> GetInstanceRef() { return GetSharedFromThis(); }
    std::int64_t GetData() const { return mValue; }

    std::int64_t mValue = 0;

private:
    void* QueryMap(const _GUID& id) override { return FindPart<Int64MLFeature, IMLFeature>(this, id); }
};

using Int64MLFeatureRef = InterfaceRef<Int64MLFeature>;

/// Queues a request of one nameless feature, and drops its future.
void Queue(const EvaluatorMockRef& evaluator, IMLFeatureRef feature = {})
{
    evaluator->QueueFeatures({{ImmutableString(), std::move(feature)}});
}

template <class Task>
std::vector<std::future<void>> StartOnEachThread(const Task& task)
{
    std::vector<std::future<void>> futures(kThreadCount);
    for (auto& future : futures) {
        future = std::async(std::launch::async, task);
    }
    return futures;
}

void Join(std::vector<std::future<void>> futures)
{
    for (auto& future : futures) {
        future.get();
    }
}

} // namespace

class GenericPipelineTests : public vossa::TestBase {};

VOSSA_TEST_F(kArea, GenericPipelineTests, QueueFeaturesSingleThread)
{
    const auto evaluator = EvaluatorMock::Create();
    ASSERT_TRUE(evaluator != EvaluatorMockRef());
    EXPECT_CALL(*evaluator.Get(), MarkQueueHasPendingFeatures).Times(kQueueCount);

    for (int request = 0; request < kQueueCount; ++request) {
        Queue(evaluator);
    }
}

VOSSA_TEST_F(kArea, GenericPipelineTests, QueueFeaturesMultiThread)
{
    constexpr int kRequestsPerThread = 1000;
    constexpr int kRequestCount = kThreadCount * kRequestsPerThread;
    constexpr int kThreshold = 512;

    const auto evaluator = EvaluatorMock::Create();
    ASSERT_TRUE(evaluator != EvaluatorMockRef());
    EXPECT_CALL(*evaluator.Get(), MarkQueueHasPendingFeatures).Times(kRequestCount);

    testing::MockFunction<void(IMLEvaluator::ThrottleOptions)> throttleMock;
    auto callback = std::make_shared<IMLEvaluator::ThrottleFxn>(throttleMock.AsStdFunction());
    evaluator->RegisterThrottleFxn(callback);

    const testing::InSequence inSequence;
    EXPECT_CALL(throttleMock, Call(IMLEvaluator::kResume)).Times(kThreshold);
    EXPECT_CALL(throttleMock, Call(IMLEvaluator::kPause)).Times(kRequestCount - kThreshold);
    Join(StartOnEachThread([evaluator] {
        for (int request = 0; request < kRequestsPerThread; ++request) {
            Queue(evaluator);
        }
    }));
    evaluator->WaitForThrottleNotifications();

    EXPECT_CALL(throttleMock, Call(IMLEvaluator::kResume));
    evaluator->PopQueuedFeatureRequests();
    evaluator->WaitForThrottleNotifications();

    callback.reset();
    evaluator->PopQueuedFeatureRequests();
    evaluator->WaitForThrottleNotifications();
}

VOSSA_TEST_F(kArea, GenericPipelineTests, GetNextFeatureSequentialSingleThread)
{
    const auto evaluator = EvaluatorMock::Create();
    ASSERT_TRUE(evaluator != EvaluatorMockRef());
    EXPECT_CALL(*evaluator.Get(), MarkQueueHasPendingFeatures).Times(kQueueCount);

    for (int value = 0; value < kQueueCount; ++value) {
        const auto feature = Int64MLFeature::Create();
        feature->mValue = value;
        Queue(evaluator, feature);
    }

    const RequestQueue requests = evaluator->PopQueuedFeatureRequests();
    ASSERT_EQ(requests.size(), kQueueCount);
    for (int value = 0; value < kQueueCount; ++value) {
        const IMLFeatureRef feature = std::get<utility::FeatureContainerVector>(requests[value]).at(0).mFeature;
        ASSERT_TRUE(feature != IMLFeatureRef());
        const Int64MLFeatureRef int64(feature);
        ASSERT_TRUE(int64 != Int64MLFeatureRef());
        ASSERT_EQ(int64->GetData(), value);
    }
}

VOSSA_TEST_F(kArea, GenericPipelineTests, GetNextFeatureSequentialMultiThread)
{
    static_assert(kQueueCount == kThreadCount, "each thread queues one request");

    const auto evaluator = EvaluatorMock::Create();
    ASSERT_TRUE(evaluator != EvaluatorMockRef());
    EXPECT_CALL(*evaluator.Get(), MarkQueueHasPendingFeatures).Times(kQueueCount);

    auto futures = StartOnEachThread([evaluator] { Queue(evaluator, Int64MLFeature::Create()); });

    // A lost request is to fail the case, not hang it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    std::size_t receivedRequests = 0;
    while (receivedRequests < kQueueCount && std::chrono::steady_clock::now() < deadline) {
        receivedRequests += evaluator->PopQueuedFeatureRequests().size();
    }
    Join(std::move(futures));

    ASSERT_TRUE(evaluator->PopQueuedFeatureRequests().empty());
    ASSERT_EQ(receivedRequests, kQueueCount);
}

} // namespace quvml
