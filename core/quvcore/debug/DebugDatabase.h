#pragma once

#include <quvcore/config/Export.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace quvcore::debug {

/// The process-wide settings: texts by key, set by the host and kept in memory only. Any thread.
class QUVCORE_API DebugDatabase {
public:
    static DebugDatabase& Instance();

    void SetEntry(std::string_view key, std::string_view text);
    void RemoveEntry(std::string_view key);

    bool HasEntry(std::string_view key) const;

    /// The entry's text, or `fallback` when there is no entry.
    std::string GetEntry(std::string_view key, std::string_view fallback = {}) const;

    /// Moves with every change, so that what was read can be kept until then. Never negative.
    std::int64_t GetChangeCount() const;

private:
    DebugDatabase() = default;

    /// Guards the entries and the count. Held only to read and change them, which allocates copies of keys and texts;
    /// nothing is called under it, and no other lock is taken.
    mutable std::mutex mMutex;
    std::map<std::string, std::string, std::less<>> mEntries;
    std::int64_t mChangeCount = 0;
};

} // namespace quvcore::debug
