// A host that runs a model which adds two vectors of three floats: first one request at a time, then in batches.

#include "HostModel.h"

#include <quvml/quvml.h>

#include <quvcore/threads/Gate.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <stdexcept>
#include <vector>

namespace {

using example::Await;
using example::FloatDescription;
using example::MakeTensor;
using quvml::IMLEvaluator;
using quvml::utility::FeatureContainerVector;

quvml::InterfaceRef<quvml::IMLModel> DescribeModel()
{
    // Shape {3} is one dimension of three elements. QueueRequests must use the same two input
    // names.
    return quvml::CreateComponent<example::HostModel>(
        quvcore::filesupport::commondirs::ResourcesDir().FullPath() / "simple_addition.onnx",
        quvml::FeatureDescriptions{FloatDescription::Create("input1", {3}), FloatDescription::Create("input2", {3})},
        quvml::FeatureDescriptions{FloatDescription::Create("output1", {3})});
}

void PrintMetadata(const quvml::InterfaceRef<IMLEvaluator>& evaluator)
{
    const quvml::InterfaceRef<quvml::IMLEvaluatorMetadata> metadata(evaluator);
    for (const auto& [key, value] : metadata->GetMetadata()) {
        // GetText is null-terminated even for an empty string, as %s requires.
        std::printf("%s: %s\n", key.GetText(), value.GetText());
    }
}

/// Queues `count` requests as fast as the evaluator allows. Request n adds {n, n, n} and {1, 2, 3}.
std::vector<quvml::Future<FeatureContainerVector>> QueueRequests(const quvml::InterfaceRef<IMLEvaluator>& evaluator,
                                                                 int count)
{
    // Shared, because a notice that is under way may outlast this function.
    const auto throttle = std::make_shared<quvcore::threads::Gate>();
    // The first request has to pass before any notice has arrived, so the gate starts open.
    throttle->Open();
    const auto onThrottle =
        std::make_shared<IMLEvaluator::ThrottleFxn>([throttle](IMLEvaluator::ThrottleOptions notice) {
            // A pause closes the gate and every other notice opens it, which holds back or
            // releases the loop below.
            if (notice == IMLEvaluator::kPause) {
                throttle->Close();
            } else {
                throttle->Open();
            }
        });
    evaluator->RegisterThrottleFxn(onThrottle);

    std::vector<quvml::Future<FeatureContainerVector>> results;
    for (int request = 0; request < count; ++request) {
        // The deadline is computed anew for each request, so the minute limits one wait and not
        // the whole loop.
        if (!throttle->PassThroughUntil(std::chrono::steady_clock::now() + std::chrono::minutes(1))) {
            throw std::runtime_error("No room in the queue within a minute");
        }
        const auto n = static_cast<float>(request);
        results.push_back(
            evaluator->QueueFeatures({{"input1", MakeTensor({n, n, n})}, {"input2", MakeTensor({1, 2, 3})}}));
    }
    // Results stand in the order of the requests, so the index of a future is also its n.
    return results;
}

void RunRequests(const quvml::InterfaceRef<IMLEvaluator>& evaluator, int count)
{
    // Everything is queued before the first wait. Waiting after each request would leave a batch
    // with nothing more to gather.
    const auto results = QueueRequests(evaluator, count);
    for (int request = 0; request < count; ++request) {
        const FeatureContainerVector outputs = Await(results[request]);
        const quvml::ITensorMLFeatureAccessorRef tensor(outputs.at(0).mFeature);
        // The span only views the tensor's data, so outputs and tensor must stay in scope while it
        // is used.
        const std::span sum(reinterpret_cast<const float*>(tensor->GetData()), tensor->GetCount());
        // The size is tested first because back() needs a non-empty span. Request 4 adds {4, 4, 4}
        // and {1, 2, 3} to {5, 6, 7}, whose last element is 4 + 3. Whole numbers this small are
        // exact in a float, so the comparison needs no tolerance.
        if (sum.size() != 3 || sum.back() != static_cast<float>(request + 3)) {
            throw std::runtime_error("The model's sum is wrong");
        }
        // A run of 3 prints every request, while a run of 1000 prints 0, 1 and 999.
        if (request < 2 || request == count - 1) {
            std::printf("  request %d: %s = {%g, %g, %g}\n", request, outputs[0].mFeatureName.GetText(), sum[0], sum[1],
                        sum[2]);
        }
    }
}

} // namespace

int main()
{
    try {
        // This has to come before the first evaluator is created, since creation fails with
        // eClassNotFound until then.
        if (const quvml::Result result = quvcore::config::RunInitializers(); !quvcore::ResultSucceeded(result)) {
            throw quvcore::config::quv_exception("The library did not start", result);
        }
        const auto model = DescribeModel();

        const auto single = Await(quvml::CreatePreferredEvaluator(model, quvml::BatchedInference::kDisabled));
        PrintMetadata(single);
        std::puts("One at a time:");
        RunRequests(single, 3);

        const auto batched = Await(quvml::CreatePreferredEvaluator(model, quvml::BatchedInference::kEnabled));
        std::puts("In batches:");
        RunRequests(batched, 1000);
        return EXIT_SUCCESS;
    } catch (const std::exception& error) {
        // The current exception exists only inside the handler, so its code is extracted here.
        const quvml::Result result = quvcore::config::ExtractResultFromException(std::current_exception());
        std::fprintf(stderr, "Failed: %s (0x%08X)\n", error.what(), static_cast<unsigned>(result));
        return EXIT_FAILURE;
    }
}
