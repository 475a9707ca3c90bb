#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Putting a thread to sleep and waking it again costs both sides a few microseconds. So a thread that expects its wait
// to be short looks out for a moment first. How long it looks out at one place, it learns from the waits there: as long
// as its waits end while it looks, it looks for up to twice the longest of them, and each wait that it sleeps through
// halves the look, down to less than a sleep and wake would cost. A thread that is handed work a little less often than
// it looks therefore soon sleeps, and one that is fed faster than it could sleep and wake never does. A thread whose
// shortest looks keep failing, as one of many that wait for the same busy worker, sleeps at once for a number of waits
// that doubles with each further failure, up to a few dozen, and looks again after the first look that succeeds.
//
// A consumer of a stream whose producer is the slower side gains nothing by looking, though its looks all succeed: what
// it waits for would pile up while it slept, and it would take the pile after one wake. So a thread that has looked out
// for results at one place many times in a row, each look starting sooner after the last than a look may last, tries
// napping instead: it sleeps for a fixed moment on its own, where no producer has to wake it, so that the producer goes
// on at full speed while results pile up. Each result that a later wait finds already there earns it a credit, up to a
// few, and each wait right after such a nap that still finds nothing costs one; when it has none to pay, it looks
// again, and the looks before its next trial double. A thread that waits for one request at a time finds nothing after
// its nap, so it pays one nap now and then; a stream's consumer finds the results that came in while it napped. A
// thread whose naps overran by far several times in a row, on a system whose timers are coarse, sleeps until it is
// woken instead; one nap that a busy machine stretched does not end them. What a lock guards does not pile up, so
// waits for locks always look.

namespace quvcore::threads::internal {

using Clock = std::chrono::steady_clock;

/// What a thread looks out for: the release of a lock, which never piles up, or a result, of which more may.
enum class Awaiting { kRelease, kResult };

/// What a thread does for a thing that is not done yet.
enum class Approach { kLook, kSleep, kNap };

/// How long one thread looks out at one place before it sleeps, and whether it looks at all.
class SpinBudget {
public:
    static constexpr Clock::duration kShortest = std::chrono::microseconds(2);
    static constexpr Clock::duration kLongest = std::chrono::microseconds(20);
    /// Successful looks in a row, each soon after the last, before the first trial of a sleep in place of a look.
    static constexpr int kFirstTrial = 64;
    static constexpr int kLastTrial = 1 << 16;
    /// Naps that find nothing, in a row, after which a thread that napped instead of looking looks again.
    static constexpr int kMostCredit = 8;
    /// The most waits that a thread whose shortest looks keep failing sleeps through at once.
    static constexpr int kMostSkips = 64;
    /// A nap lets a few dozen of a stream's results pile up, and is short against the hundreds of a full stream.
    static constexpr Clock::duration kNap = std::chrono::microseconds(20);
    /// A nap that lasted longer than this overran: the thread was preempted, or its timer is coarse.
    static constexpr Clock::duration kLongestNap = std::chrono::milliseconds(1);
    /// Naps that overran, in a row, after which the thread takes its timer for coarse and naps no more. One preemption
    /// on a busy machine does not end the naps.
    static constexpr int kOverrunsOfACoarseTimer = 4;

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

    /// What to do for a thing that is not done yet: look out for it, nap, or sleep at once until woken.
    Approach Choose() noexcept
    {
        if (mSleepsInstead) {
            if (mSkippedLook) {
                if (mCredit == 0) {
                    mSleepsInstead = false;
                    mSkippedLook = false;
                    mLooksBeforeTrial = std::min(2 * mLooksBeforeTrial, kLastTrial);
                    return Approach::kLook;
                }
                --mCredit;
            }
            mSkippedLook = true;
            return NapUnlessTimerIsCoarse();
        }
        if (mSkipsLeft != 0) {
            --mSkipsLeft;
            return Approach::kSleep;
        }
        if (mLooksInARow >= mLooksBeforeTrial) {
            mSleepsInstead = true;
            mSkippedLook = true;
            mCredit = 0;
            mLooksInARow = 0;
            return NapUnlessTimerIsCoarse();
        }
        return Approach::kLook;
    }

    void NoteNapped(Clock::duration length) noexcept
    {
        if (mOverrunsInARow < kOverrunsOfACoarseTimer) {
            mOverrunsInARow = length > kLongestNap ? mOverrunsInARow + 1 : 0;
        }
    }

    void NoteEndedAfter(Clock::time_point start, Clock::time_point end) noexcept
    {
        mLooksInARow = start - mLastLookEnd < mBudget ? mLooksInARow + 1 : 0;
        mLastLookEnd = end;
        mBudget = std::clamp(2 * (end - start), mBudget, kLongest);
        mMissesInARow = 0;
    }

    void NoteSleptThrough() noexcept
    {
        if (mBudget == kShortest) {
            mMissesInARow = std::min(mMissesInARow + 1, kMostMissesCounted);
            mSkipsLeft = std::min(1 << mMissesInARow, kMostSkips);
        }
        mBudget = std::max(mBudget / 2, kShortest);
        mLooksInARow = 0;
    }

private:
    /// Enough for `kMostSkips`.
    static constexpr int kMostMissesCounted = 6;

    Approach NapUnlessTimerIsCoarse() const noexcept
    {
        return mOverrunsInARow >= kOverrunsOfACoarseTimer ? Approach::kSleep : Approach::kNap;
    }

    Clock::duration mBudget = kShortest;
    Clock::time_point mLastLookEnd;
    int mLooksInARow = 0;
    int mLooksBeforeTrial = kFirstTrial;
    bool mSkippedLook = false;
    bool mSleepsInstead = false;
    int mCredit = 0;
    /// Failed looks of the shortest length in a row, and the waits left to sleep through at once because of them.
    int mMissesInARow = 0;
    int mSkipsLeft = 0;
    int mOverrunsInARow = 0;
};

/// Polls `isDone` for a few microseconds at most, or naps once as above, and returns its last answer. Each thread keeps
/// a budget for each predicate type, that is, for each place that calls this with a lambda of its own.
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
        switch (budget.Choose()) {
        case Approach::kLook:
            break;
        case Approach::kSleep:
            return false;
        case Approach::kNap: {
            const auto start = Clock::now();
            std::this_thread::sleep_until(std::min(deadline, start + SpinBudget::kNap));
            budget.NoteNapped(Clock::now() - start);
            return isDone();
        }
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
