#pragma once

#include "utility/QueuedFeatureRequest.h"

#include <quvml/IFeatureDescription.h>

#include <cstdint>
#include <utility>

namespace quvml::utility {

/// The features of a batch, one row for each request.
using BatchRows = Vector<FeatureContainerVector>;

/// Gathers one batch: the inputs of up to `batchSize` requests with their promises, then dummy rows, which have none.
/// Once cleared, it gathers the next. One thread at a time.
class BatchContainer {
public:
    using Promises = Vector<Promise<FeatureContainerVector>>;

    /// The descriptions shape the dummy rows.
    BatchContainer(std::uint64_t batchSize, FeatureDescriptions inputDescriptions);

    /// Makes the request a row, unless the batch is full or nobody waits for its result. Consumes it either way.
    bool AddToBatch(QueuedFeatureRequest&& request);

    /// While there is room, takes items off the front of `source` and adds the request that `transform` makes of each.
    /// Returns whether room is left.
    template <class Sequence, class Transformer>
    bool FillBatchFromContainer(Sequence& source, Transformer transform)
    {
        auto next = source.begin();
        for (; next != source.end() && HasRoom(); ++next) {
            AddToBatch(transform(*next));
        }
        source.erase(source.begin(), next);
        return HasRoom();
    }

    /// Fills the batch up with dummy rows, which share one set of zero tensors, and returns their number. A full batch
    /// needs none and makes none. Throws `eBadFeatureDescriptions` when the descriptions cannot give a dummy row; the
    /// rows stay as they were.
    std::uint64_t FinalizeBatch();

    /// Empties the batch, rows and promises, for the next one. It keeps its room, so the next batch allocates nothing.
    void Clear() noexcept;

    bool IsEmpty() const { return mRows.empty(); }

    /// The number of rows, dummy rows included.
    std::uint64_t Size() const { return mRows.size(); }

    /// Logs under `label` which rows of the batch, which has failed, are dummy rows, if any are. They are made from the
    /// host's descriptions, so that a refusal of one of them is a fault of the descriptions, not of a request.
    void ReportDummyRowsOfFailure(const char* label) const noexcept;

    BatchRows& GetBatchedFeatures() { return mRows; }
    Promises& GetBatchedPromises() { return mPromises; }

private:
    bool HasRoom() const { return Size() < mBatchSize; }

    std::uint64_t mBatchSize;
    FeatureDescriptions mInputDescriptions;
    BatchRows mRows;
    Promises mPromises;
};

} // namespace quvml::utility
