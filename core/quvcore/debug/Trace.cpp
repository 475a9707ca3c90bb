#include <quvcore/debug/Trace.h>

#include <quvcore/logging/StandardError.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace quvcore::debug {
namespace {

struct TraceLevels {
    /// Guards `mByCategory`. Held only to look a level up and to set one, which allocates; nothing is called under it,
    /// no other lock is taken, and the text is written after it is released.
    std::mutex mMutex;
    std::map<std::string, int, std::less<>> mByCategory;
};

TraceLevels& GetTraceLevels()
{
    static auto& levels = *new TraceLevels;
    return levels;
}

std::atomic<std::uint32_t> gChangeCount = 0;

} // namespace

void SetTraceLevel(std::string_view category, int level)
{
    TraceLevels& levels = GetTraceLevels();
    const std::lock_guard lock(levels.mMutex);
    levels.mByCategory[std::string(category)] = level;
    ++gChangeCount;
}

bool TraceEnabled(std::string_view category, int level, bool useDefault)
{
    TraceLevels& levels = GetTraceLevels();
    const std::lock_guard lock(levels.mMutex);
    if (const auto found = levels.mByCategory.find(category); found != levels.mByCategory.end()) {
        return level <= found->second;
    }
    return useDefault && level <= kDefaultTraceLevel;
}

std::uint32_t TraceChangeCount() noexcept
{
    return gChangeCount;
}

void Trace(int level, std::string_view category, std::string_view text)
{
    if (TraceEnabled(category, level, true)) {
        logging::WriteToStandardError(std::string("[").append(category).append("] ").append(text));
    }
}

} // namespace quvcore::debug
