#pragma once

#include <quvcore/config/Export.h>

#include <boost/smart_ptr/intrusive_ptr.hpp>
#include <boost/smart_ptr/intrusive_ref_counter.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quvcore::debug {

/// How often one named step has run, and for how long in all. Any thread.
class ProfileDataLog : public boost::intrusive_ref_counter<ProfileDataLog> {
public:
    ProfileDataLog(std::string_view name, int volume) : mName(name), mVolume(volume) {}

    void AddSample(std::chrono::nanoseconds time) noexcept
    {
        mTotalNanoseconds += time.count();
        ++mSampleCount;
    }

    const std::string& GetName() const noexcept { return mName; }
    int GetVolume() const noexcept { return mVolume; }
    std::uint64_t GetSampleCount() const noexcept { return mSampleCount; }
    std::chrono::nanoseconds GetTotalTime() const noexcept
    {
        return std::chrono::nanoseconds(mTotalNanoseconds.load());
    }

private:
    std::string mName;
    int mVolume;
    std::atomic<std::uint64_t> mSampleCount = 0;
    std::atomic<std::int64_t> mTotalNanoseconds = 0;
};

using ProfileDataLogRef = boost::intrusive_ptr<ProfileDataLog>;

/// The process-wide profiling switch and the logs made so far. Profiling is off until a host turns it on. Any thread.
class QUVCORE_API CodeProfilerManager {
public:
    static constexpr int kDefaultVolume = 5;

    static CodeProfilerManager& Get();

    /// Steps are recorded while profiling is on and their volume is at most `volume`.
    void SetConditionalProfiling(bool isOn, int volume = kDefaultVolume) noexcept;
    bool IsConditionalProfiling() const noexcept;
    int GetProfilingVolume() const noexcept;

    /// A new log, which is kept until the process ends.
    ProfileDataLogRef CreateNewProfileDataLog(std::string_view name, int volume);

    std::vector<ProfileDataLogRef> GetProfileDataLogs() const;

private:
    CodeProfilerManager() = default;

    std::atomic<bool> mIsOn = false;
    std::atomic<int> mVolume = kDefaultVolume;
    /// Guards `mLogs`. Held only to add a log, made before, and to copy the list, which allocate; nothing is called
    /// under it, and no other lock is taken.
    mutable std::mutex mMutex;
    std::vector<ProfileDataLogRef> mLogs;
};

/// Adds its own lifetime to a log. With an empty log it does nothing.
class CodeProfiler {
public:
    explicit CodeProfiler(ProfileDataLogRef log)
        : mLog(std::move(log)), mStart(mLog ? Clock::now() : Clock::time_point())
    {}

    ~CodeProfiler()
    {
        if (mLog) {
            mLog->AddSample(Clock::now() - mStart);
        }
    }

    CodeProfiler(const CodeProfiler&) = delete;
    CodeProfiler& operator=(const CodeProfiler&) = delete;

private:
    using Clock = std::chrono::steady_clock;

    ProfileDataLogRef mLog;
    Clock::time_point mStart;
};

} // namespace quvcore::debug

/// Records the rest of the enclosing scope at the default volume. The log is made when it is first needed.
#define QUVCORE_PROFILE_SCOPE(name)                                                                 \
    const ::quvcore::debug::CodeProfiler profileScope([]() -> ::quvcore::debug::ProfileDataLogRef { \
        constexpr int kVolume = ::quvcore::debug::CodeProfilerManager::kDefaultVolume;              \
        auto& manager = ::quvcore::debug::CodeProfilerManager::Get();                               \
        if (!manager.IsConditionalProfiling() || manager.GetProfilingVolume() < kVolume) {          \
            return nullptr;                                                                         \
        }                                                                                           \
        static auto* const kLog = manager.CreateNewProfileDataLog(name, kVolume).get();             \
        return kLog;                                                                                \
    }())
