/*
 * Holds the profiling switch, its volume and the list of logs, which callers receive as shared
 * references.
 */
#include <quvcore/debug/CodeProfiler.h>

namespace quvcore::debug {

CodeProfilerManager& CodeProfilerManager::Get()
{
    static auto& manager = *new CodeProfilerManager;
    return manager;
}

void CodeProfilerManager::SetConditionalProfiling(bool isOn, int volume) noexcept
{
    // Stored before the switch, so that a step that sees profiling turned on by this call doesn't
    // compare against the older volume.
    mVolume = volume;
    mIsOn = isOn;
}

bool CodeProfilerManager::IsConditionalProfiling() const noexcept
{
    return mIsOn;
}

int CodeProfilerManager::GetProfilingVolume() const noexcept
{
    return mVolume;
}

ProfileDataLogRef CodeProfilerManager::CreateNewProfileDataLog(std::string_view name, int volume)
{
    ProfileDataLogRef log(new ProfileDataLog(name, volume));
    const std::lock_guard lock(mMutex);
    mLogs.push_back(log);
    return log;
}

std::vector<ProfileDataLogRef> CodeProfilerManager::GetProfileDataLogs() const
{
    const std::lock_guard lock(mMutex);
    return mLogs;
}

} // namespace quvcore::debug
