/*
 * Stores texts by key under one mutex and counts the changes, so that readers can tell when a kept
 * value may be out of date.
 */
#include <quvcore/debug/DebugDatabase.h>

namespace quvcore::debug {

DebugDatabase& DebugDatabase::Instance()
{
    static auto& database = *new DebugDatabase;
    return database;
}

void DebugDatabase::SetEntry(std::string_view key, std::string_view text)
{
    const std::lock_guard lock(mMutex);
    mEntries[std::string(key)] = text;
    // Moves even if the text is the same as before.
    ++mChangeCount;
}

void DebugDatabase::RemoveEntry(std::string_view key)
{
    const std::lock_guard lock(mMutex);
    mEntries.erase(std::string(key));
    // Moves even if there was no such entry.
    ++mChangeCount;
}

bool DebugDatabase::HasEntry(std::string_view key) const
{
    const std::lock_guard lock(mMutex);
    return mEntries.contains(key);
}

std::string DebugDatabase::GetEntry(std::string_view key, std::string_view fallback) const
{
    const std::lock_guard lock(mMutex);
    const auto found = mEntries.find(key);
    // Returned as a copy, since the entry may change once the lock is released.
    return found != mEntries.end() ? found->second : std::string(fallback);
}

std::int64_t DebugDatabase::GetChangeCount() const
{
    const std::lock_guard lock(mMutex);
    return mChangeCount;
}

} // namespace quvcore::debug
