#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

// Putting a thread to sleep and waking it again costs both sides a few microseconds. So a thread that expects its wait
// to be short looks out for a moment first. How long it looks out at one place, it learns from the waits there: as long
// as its waits end while it looks, it looks for up to twice the longest of them, and each wait that it sleeps through
// halves the look, down to less than a sleep and wake would cost. A thread that is handed work a little less often than
// it looks therefore soon sleeps, and one that is fed faster than it could sleep and wake never does.

namespace quvcore::threads::internal {

using Clock = std::chrono::steady_clock;

/// How long one thread looks out at one place before it sleeps.
class SpinBudget {
public:
    static constexpr Clock::duration kShortest = std::chrono::microseconds(2);
    static constexpr Clock::duration kLongest = std::chrono::microseconds(20);

    Clock::duration Get() const noexcept { return mBudget; }

    void NoteEndedAfter(Clock::duration wait) noexcept { mBudget = std::clamp(2 * wait, mBudget, kLongest); }
    void NoteSleptThrough() noexcept { mBudget = std::max(mBudget / 2, kShortest); }

private:
    Clock::duration mBudget = kShortest;
};

/// Polls `isDone` for a few microseconds at most, and returns its last answer. Each thread keeps a budget for each
/// predicate type, that is, for each place that calls this with a lambda of its own.
template <class Predicate>
bool SpinUntil(Predicate isDone, Clock::time_point deadline = Clock::time_point::max())
{
    constexpr int kPausesPerPoll = 4;
    constexpr int kPollsPerLook = 8;
    thread_local SpinBudget budget;

    if (isDone()) {
        return true;
    }
    const auto start = Clock::now();
    const auto end = std::min(deadline, start + budget.Get());
    for (auto now = start; now < end; now = Clock::now()) {
        for (int poll = 0; poll < kPollsPerLook; ++poll) {
            for (int i = 0; i < kPausesPerPoll; ++i) {
                _mm_pause();
            }
            if (isDone()) {
                budget.NoteEndedAfter(Clock::now() - start);
                return true;
            }
        }
    }
    if (end < deadline) {
        budget.NoteSleptThrough();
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
