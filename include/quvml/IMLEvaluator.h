#pragma once

#include <quvml/CoreTypes.h>
#include <quvml/IMLFeature.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace quvml {

/// Runs one model for the requests that are queued on it, oldest first, on a worker thread of its own.
///
/// Every operation may be called from any thread, and none waits for a prediction. When the last reference goes, the
/// requests still queued fail with `eModelExecutionTerminated`; a worker that is busy works off the queue first.
class IMLEvaluator : public Unknown {
public:
    static constexpr Identifier<IMLEvaluator> kId{"FD6CB877-A3A9-4CAC-9A28-A9802B9D02A9"};

    /// A feature under the name of the model's input or output. Copies share the feature.
    struct FeatureContainer {
        ImmutableString mFeatureName;
        IMLFeatureRef mFeature;
    };

    enum ThrottleOptions { kPause = 0, kResume = 1 };

    using ThrottleFxn = std::function<void(ThrottleOptions)>;

    /// Always 0.
    virtual std::int32_t ReservedOperation() = 0;

    /// Queues a request, one tensor for each input of the model in any order, and returns the future of all outputs.
    ///
    /// The tensors are not copied: leave them unchanged until the future is ready. Dropping the future cancels the
    /// request. Every failure arrives through the future; in a batch, one failure fails all its requests. The outputs
    /// stay valid for as long as they are held, with or without the evaluator.
    virtual Future<Vector<FeatureContainer>> QueueFeatures(Vector<FeatureContainer>&& inputs) = 0;

    /// Keeps the worker from starting anything new until `Resume`. If it is working off the queue, it goes on until it
    /// finds that empty. Requests are still accepted. Both return false when there is no worker yet.
    virtual bool Pause() = 0;
    virtual bool Resume() = 0;

    /// Has `callback` told, after every queueing and every time the worker takes from the queue (even when it finds
    /// it empty), whether the host should go on queueing: `kPause` while more than 512 requests, or eight batches with
    /// batching, wait for the worker to take them, and `kResume` otherwise. So the same notice comes many times over,
    /// not only when the answer changes. The worker takes all at once. The queue itself has no bound.
    ///
    /// The evaluator holds the callback weakly: the host keeps it alive for as long as it should hear. A callback made
    /// in the call itself, `RegisterThrottleFxn(std::make_shared<ThrottleFxn>(...))`, is gone when the call returns and
    /// never hears anything. Notices arrive in order, one at a time, on a thread of the core library, and may call the
    /// evaluator. They stop when the host releases the callback, though one that is under way still finishes.
    virtual void RegisterThrottleFxn(std::weak_ptr<ThrottleFxn> callback) = 0;
};

namespace utility {

/// The inputs of one request, or its outputs.
using FeatureContainerVector = Vector<IMLEvaluator::FeatureContainer>;

} // namespace utility
} // namespace quvml
