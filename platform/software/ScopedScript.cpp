#include <quvml/graphics/ScopedScript.h>

#include "SoftwareObject.h"

#include <mutex>
#include <stdexcept>

namespace quvml::graphics::software {
namespace {

/// Guards `gScript` and the members of the script that it points to. Held only to read and change them, which
/// allocates; nothing is called under it, and no other lock is taken. Each call of the software device takes it, a
/// placement in a heap under the heap wrapper's lock.
constinit std::mutex gMutex;
constinit ScopedScript* gScript = nullptr;

} // namespace

ScopedScript::ScopedScript()
{
    const std::lock_guard lock(gMutex);
    if (gScript != nullptr) {
        throw std::logic_error("The software device already has a script.");
    }
    gScript = this;
}

ScopedScript::~ScopedScript()
{
    const std::lock_guard lock(gMutex);
    gScript = nullptr;
}

void ScopedScript::SetAdapters(std::vector<AdapterProperties> adapters)
{
    const std::lock_guard lock(gMutex);
    mAdapters = std::move(adapters);
}

void ScopedScript::SetResult(Call call, HRESULT result)
{
    const std::lock_guard lock(gMutex);
    mRecords[call].mResult = result;
}

void ScopedScript::SetResultOnce(Call call, HRESULT result, std::size_t skipped)
{
    const std::lock_guard lock(gMutex);
    Record& record = mRecords[call];
    record.mResultByCount[record.mCount + skipped] = result;
}

std::size_t ScopedScript::CallCount(Call call) const
{
    const std::lock_guard lock(gMutex);
    const auto record = mRecords.find(call);
    return record != mRecords.end() ? record->second.mCount : 0;
}

HRESULT ScriptedResult(Call call, HRESULT unscripted)
{
    const std::lock_guard lock(gMutex);
    if (gScript == nullptr) {
        return unscripted;
    }
    ScopedScript::Record& record = gScript->mRecords[call];
    const auto once = record.mResultByCount.find(record.mCount++);
    return once != record.mResultByCount.end() ? once->second : record.mResult.value_or(unscripted);
}

std::optional<std::vector<AdapterProperties>> ScriptedAdapters()
{
    const std::lock_guard lock(gMutex);
    return gScript != nullptr ? gScript->mAdapters : std::nullopt;
}

std::atomic<std::size_t>& LiveObjects()
{
    static constinit std::atomic<std::size_t> count = 0;
    return count;
}

std::size_t LiveObjectCount()
{
    return LiveObjects();
}

} // namespace quvml::graphics::software
