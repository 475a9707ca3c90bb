#include "utility/BatchContainer.h"

#include <quvml/Tensors.h>

namespace quvml::utility {

BatchContainer::BatchContainer(std::uint64_t batchSize, FeatureDescriptions inputDescriptions)
    : mBatchSize(batchSize), mInputDescriptions(std::move(inputDescriptions))
{
    mRows.reserve(batchSize);
    mPromises.reserve(batchSize);
}

bool BatchContainer::AddToBatch(QueuedFeatureRequest&& request)
{
    auto [inputs, promise] = std::move(request);
    if (!HasRoom() || !promise.IsValid()) {
        return false;
    }
    mRows.push_back(std::move(inputs));
    mPromises.push_back(std::move(promise));
    return true;
}

std::uint64_t BatchContainer::FinalizeBatch()
{
    const std::uint64_t missing = mBatchSize - Size();
    mRows.insert(mRows.end(), missing, CreateDummyTensors(mInputDescriptions));
    return missing;
}

} // namespace quvml::utility
