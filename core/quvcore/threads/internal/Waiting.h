#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

// Putting a thread to sleep and waking it again costs both sides a few microseconds. So a thread that expects its wait
// to be very short looks out for a moment first, but for less than that round trip: a longer look would cost more than
// it could save, and a thread that is handed work a little less often than it looks would never sleep at all.

namespace quvcore::threads::internal {

using Clock = std::chrono::steady_clock;

/// Polls `isDone` for a few microseconds at most, and returns its last answer.
template <class Predicate>
bool SpinUntil(Predicate isDone, Clock::time_point deadline = Clock::time_point::max())
{
    constexpr std::chrono::microseconds kLongestSpin(2);
    constexpr int kPausesPerPoll = 4;

    if (isDone()) {
        return true;
    }
    for (const auto end = std::min(deadline, Clock::now() + kLongestSpin); Clock::now() < end;) {
        for (int i = 0; i < kPausesPerPoll; ++i) {
            _mm_pause();
        }
        if (isDone()) {
            return true;
        }
    }
    return false;
}

/// Locks a mutex that is only ever held for a moment.
inline void Acquire(std::unique_lock<std::mutex>& lock)
{
    if (!SpinUntil([&] { return lock.try_lock(); })) {
        lock.lock();
    }
}

inline std::unique_lock<std::mutex> Acquire(std::mutex& mutex)
{
    std::unique_lock lock(mutex, std::defer_lock);
    Acquire(lock);
    return lock;
}

/// `wait_until` for any deadline: some standard libraries overflow when they convert a far one to another clock.
template <class Predicate>
bool SleepUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, Clock::time_point deadline,
                Predicate isDone)
{
    constexpr std::chrono::years kForever(100);
    return isDone() ||
           condition.wait_until(lock, std::min<Clock::time_point>(deadline, Clock::now() + kForever), isDone);
}

} // namespace quvcore::threads::internal
