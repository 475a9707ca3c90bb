/*
 * Collects requests as two parallel vectors, in which row i belongs to promise i. Padding appends
 * rows alone, so the dummy rows follow the requests' rows and the number of promises marks where
 * they begin. A padded batch is full, and further requests are dropped until it is cleared.
 */
#include "utility/BatchContainer.h"

#include "utility/Diagnostics.h"

#include <quvml/Results.h>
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
    auto& [inputs, promise] = request;
    if (!HasRoom() || !promise.IsValid()) {
        // The bindings refer into the request, so moving it to a local destroys its inputs and
        // promise here instead of leaving them with the caller.
        const QueuedFeatureRequest dropped = std::move(request);
        return false;
    }
    mRows.push_back(std::move(inputs));
    mPromises.push_back(std::move(promise));
    return true;
}

void BatchContainer::Clear() noexcept
{
    mRows.clear();
    mPromises.clear();
}

std::uint64_t BatchContainer::FinalizeBatch()
{
    const std::uint64_t missing = mBatchSize - Size();
    if (missing == 0) {
        return 0;
    }
    // Without this check, no descriptions would give dummy rows that hold no features, and no
    // error.
    if (mInputDescriptions.empty()) {
        throw quvcore::config::quv_exception("Cannot pad a batch: the model describes no inputs",
                                             eBadFeatureDescriptions);
    }
    // The dummy row is made before the insertion begins, so a throw from it changes nothing. With
    // a batch size of 8 and 5 rows, 3 copies are added.
    mRows.insert(mRows.end(), missing, CreateDummyTensors(mInputDescriptions));
    return missing;
}

void BatchContainer::ReportDummyRowsOfFailure(const char* label) const noexcept
{
    // Dummy rows have no promise, and come after the requests' rows.
    const std::uint64_t first = mPromises.size();
    // Every promise has a row, so this cannot wrap. With 5 promises and 8 rows, rows 5 to 7 are
    // reported.
    const std::uint64_t count = Size() - first;
    if (count == 1) {
        LogLine(label, "row ", first, " of the failed batch is padding, made from the host's input descriptions");
    } else if (count > 1) {
        LogLine(label, "rows ", first, " to ", Size() - 1, " of the failed batch are padding, made from the host's ",
                "input descriptions");
    }
}

} // namespace quvml::utility
