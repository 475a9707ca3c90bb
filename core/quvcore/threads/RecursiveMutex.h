#pragma once

#include <quvcore/config/Export.h>

#include <chrono>
#include <mutex>

namespace quvcore::threads {

/// A mutex that its holder may lock again, and that tells the log who has been waiting for it suspiciously long.
///
/// It guards nothing of its own: what each one guards, and what may be called under it, is said where that one is
/// declared.
class QUVCORE_API RecursiveMutex {
public:
    /// `name`, for the log, must outlive the mutex.
    explicit RecursiveMutex(const char* name = "a mutex") : mName(name) {}

    /// Returns only with the lock. When that takes longer than `patience`, it logs `label` and goes on waiting.
    void Lock(const char* label, std::chrono::milliseconds patience);
    void Unlock() noexcept;

private:
    /// The lock that `ScopedLock` holds. Timed, so that a long wait is reported: the report is written while waiting,
    /// never under it.
    std::recursive_timed_mutex mMutex;
    const char* mName;
};

/// Holds a `RecursiveMutex` for a scope. `label` is the qualified name of the function that takes it.
class ScopedLock {
public:
    static constexpr std::chrono::milliseconds kPatience{60'000};

    ScopedLock(RecursiveMutex& mutex, const char* label) : mMutex(mutex) { mMutex.Lock(label, kPatience); }
    ~ScopedLock() { mMutex.Unlock(); }

    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

private:
    RecursiveMutex& mMutex;
};

} // namespace quvcore::threads
