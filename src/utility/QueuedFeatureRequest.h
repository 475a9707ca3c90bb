#pragma once

#include <quvml/IMLEvaluator.h>

#include <tuple>

namespace quvml {

/// A request's inputs, and the promise of its outputs.
using QueuedFeatureRequest = std::tuple<utility::FeatureContainerVector, Promise<utility::FeatureContainerVector>>;

/// Requests, oldest first.
using RequestQueue = quvcore::allocator::Deque<QueuedFeatureRequest>;

} // namespace quvml
