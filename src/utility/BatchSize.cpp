#include "utility/BatchSize.h"

#include "utility/Diagnostics.h"
#include "utility/TensorSizes.h"

#include <quvcore/debug/DebugDatabase.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>

namespace quvml::utility {
namespace {

constexpr std::uint64_t kBatchSizeStep = 8;

/// The setting as it was last read. Removing the entry does not bring the default back.
class BatchSizeMultiplier {
public:
    std::uint64_t Get()
    {
        const auto& database = quvcore::debug::DebugDatabase::Instance();
        const std::lock_guard lock(mMutex);
        const std::int64_t changeCount = database.GetChangeCount();
        if (changeCount != mChangeCount) {
            std::string text = database.GetEntry(kKey, std::to_string(mValue));
            char* numberEnd = nullptr;
            mValue = std::strtoull(text.c_str(), &numberEnd, kBase);
            if (numberEnd == text.c_str() && text != mText) {
                QUVML_TRACE(kTraceFallback, "Warning: the setting " << kKey << " is \"" << text
                                                                    << "\", which is no number, so it reads as 0");
            }
            mText = std::move(text);
            mChangeCount = changeCount;
        }
        return mValue;
    }

private:
    static constexpr const char* kKey = "quvml.BatchSizeMultiplier";
    static constexpr std::uint64_t kDefault = 16;
    static constexpr int kBase = 10;

    /// Guards the setting as last read. Held across the reading, so that a value stays paired with the count that it
    /// was read at: under it are the debug database's lock, allocation, and the warning's trace, which takes the trace
    /// levels' lock and writes to standard error. Nothing else is called under it.
    std::mutex mMutex;
    std::int64_t mChangeCount = -1;
    std::uint64_t mValue = kDefault;
    /// What was read last, so that a text which is no number is reported once, not at every change of another entry.
    std::string mText = std::to_string(kDefault);
};

} // namespace

std::uint64_t CalculateOptimalBatchSize(std::uint64_t byteBudget, const FeatureDescriptions& inputDescriptions)
{
    static BatchSizeMultiplier multiplier;
    const std::uint64_t upperBound = SaturatingMultiply(kBatchSizeStep, multiplier.Get());
    if (byteBudget == 0) {
        return kBatchSizeStep;
    }

    std::uint64_t rowBytes = 0;
    for (const auto& description : inputDescriptions) {
        rowBytes = SaturatingAdd(rowBytes, CalculateTensorFeatureSize(description));
    }
    const std::uint64_t rows = byteBudget / std::max<std::uint64_t>(rowBytes, 1);
    const std::uint64_t roundedRows = SaturatingAdd(rows, kBatchSizeStep - 1) / kBatchSizeStep * kBatchSizeStep;
    return std::min(std::max(roundedRows, kBatchSizeStep), upperBound);
}

} // namespace quvml::utility
