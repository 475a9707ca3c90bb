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
//
// A consumer of a stream whose producer is the slower side gains nothing by looking, though its looks all succeed: what
// it waits for would pile up while it slept, and it would take the pile after one wake. So a thread that has looked out
// for results at one place many times in a row, each look starting sooner after the last than a look may last, tries
// sleeping at once instead. Each result that a later wait finds already there earns it a credit, up to a few, and
// each wait right after such a sleep that still finds nothing costs one; when it has none to pay, it looks again, and
// the looks before its next trial double. A thread that waits for one request at a time finds nothing after its sleep,
// so it pays one wake now and then; a stream's consumer finds the results that came in while it slept. What a lock
// guards does not pile up, so waits for locks always look.

namespace quvcore::threads::internal {

using Clock = std::chrono::steady_clock;

/// What a thread looks out for: the release of a lock, which never piles up, or a result, of which more may.
enum class Awaiting { kRelease, kResult };

/// How long one thread looks out at one place before it sleeps, and whether it looks at all.
class SpinBudget {
public:
    static constexpr Clock::duration kShortest = std::chrono::microseconds(2);
    static constexpr Clock::duration kLongest = std::chrono::microseconds(20);
    /// Successful looks in a row, each soon after the last, before the first trial of a sleep in place of a look.
    static constexpr int kFirstTrial = 64;
    static constexpr int kLastTrial = 1 << 16;
    /// Sleeps that find nothing, in a row, after which a thread that slept instead of looking looks again.
    static constexpr int kMostCredit = 8;

    Clock::duration Get() const noexcept { return mBudget; }

    /// The thing was done before any look, so it piled up while this thread slept or worked.
    void NoteDoneAtOnce() noexcept
    {
        if (mSleepsInstead) {
            if (mSkippedLook) {
                mLooksBeforeTrial = kFirstTrial;
            }
            mSkippedLook = false;
            mCredit = std::min(mCredit + 1, kMostCredit);
        }
    }

    /// Whether to look out for a thing that is not done yet, or to sleep at once.
    bool ShouldLook() noexcept
    {
        if (mSleepsInstead) {
            if (mSkippedLook) {
                if (mCredit == 0) {
                    mSleepsInstead = false;
                    mSkippedLook = false;
                    mLooksBeforeTrial = std::min(2 * mLooksBeforeTrial, kLastTrial);
                    return true;
                }
                --mCredit;
            }
            mSkippedLook = true;
            return false;
        }
        if (mLooksInARow >= mLooksBeforeTrial) {
            mSleepsInstead = true;
            mSkippedLook = true;
            mCredit = 0;
            mLooksInARow = 0;
            return false;
        }
        return true;
    }

    void NoteEndedAfter(Clock::time_point start, Clock::time_point end) noexcept
    {
        mLooksInARow = start - mLastLookEnd < mBudget ? mLooksInARow + 1 : 0;
        mLastLookEnd = end;
        mBudget = std::clamp(2 * (end - start), mBudget, kLongest);
    }

    void NoteSleptThrough() noexcept
    {
        mBudget = std::max(mBudget / 2, kShortest);
        mLooksInARow = 0;
    }

private:
    Clock::duration mBudget = kShortest;
    Clock::time_point mLastLookEnd;
    int mLooksInARow = 0;
    int mLooksBeforeTrial = kFirstTrial;
    bool mSkippedLook = false;
    bool mSleepsInstead = false;
    int mCredit = 0;
};

/// Polls `isDone` for a few microseconds at most, and returns its last answer. Each thread keeps a budget for each
/// predicate type, that is, for each place that calls this with a lambda of its own.
template <Awaiting kWhat = Awaiting::kResult, class Predicate>
bool SpinUntil(Predicate isDone, Clock::time_point deadline = Clock::time_point::max())
{
    constexpr int kPausesPerPoll = 4;
    constexpr int kPollsPerLook = 8;
    thread_local SpinBudget budget;

    if (isDone()) {
        if constexpr (kWhat == Awaiting::kResult) {
            budget.NoteDoneAtOnce();
        }
        return true;
    }
    if constexpr (kWhat == Awaiting::kResult) {
        if (!budget.ShouldLook()) {
            return false;
        }
    }
    const auto start = Clock::now();
    const auto end = std::min(deadline, start + budget.Get());
    for (auto now = start; now < end; now = Clock::now()) {
        for (int poll = 0; poll < kPollsPerLook; ++poll) {
            for (int i = 0; i < kPausesPerPoll; ++i) {
                _mm_pause();
            }
            if (isDone()) {
                budget.NoteEndedAfter(start, Clock::now());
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
    if (!SpinUntil<Awaiting::kRelease>([&] { return lock.try_lock(); })) {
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
