#include "tests/Support.h"

#include <quvcore/threads/AsyncThreadedExecutor.h>
#include <quvcore/threads/internal/Waiting.h>

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quvcore::threads {
namespace {

using namespace std::chrono_literals;
using namespace support;

/// Between two events. The system lets a thread oversleep by tens of microseconds, which does not matter here.
constexpr auto kInterval = 20us;
constexpr int kEvents = 200;
constexpr int kTrials = 9;
constexpr std::size_t kManyThreads = 8;
/// How much more processor time than a plain sleep and wake a wait may take. A wait takes about 1.25 times as much on a
/// quiet machine, and one that looked out for the longest time at every event about 2.6 times; a busy neighbour has
/// pushed the first to 1.8.
constexpr double kAllowance = 2.0;

/// What brings about event `i` of `kEvents`, to which another side reacts. After the last, it waits until that was
/// seen.
using BringAbout = std::function<void(int i)>;

/// A side that waits for `kEvents` events, and one that brings them about one at a time, sleeping before each.
struct Exchange {
    std::string mName;
    /// Start the waiting side: the wait in question, and the yardstick, in which the same events are heard of through a
    /// plain condition variable instead.
    std::function<BringAbout()> mPrepare;
    std::function<BringAbout()> mPrepareYardstick;
};

/// The processor time of the whole process, as far as `std::clock` measures it.
std::chrono::microseconds ProcessorTime()
{
    const std::chrono::duration<double> seconds(static_cast<double>(std::clock()) / CLOCKS_PER_SEC);
    return std::chrono::duration_cast<std::chrono::microseconds>(seconds);
}

/// The processor time of one exchange.
std::chrono::microseconds Measure(const std::function<BringAbout()>& prepare)
{
    const BringAbout bringAbout = prepare();
    const auto start = ProcessorTime();
    for (int i = 0; i < kEvents; ++i) {
        std::this_thread::sleep_for(kInterval);
        bringAbout(i);
    }
    return ProcessorTime() - start;
}

/// `waiterCount` threads that take the events from a plain condition variable, which never spins.
BringAbout PlainSleepAndWake(std::size_t waiterCount)
{
    struct Shared {
        std::mutex mMutex;
        std::condition_variable mArrived;
        std::condition_variable mAllTaken;
        int mBroughtAbout = 0;
        int mTaken = 0;
    };
    auto shared = std::make_shared<Shared>();
    auto waiters = std::make_shared<std::vector<std::jthread>>();
    for (std::size_t i = 0; i < waiterCount; ++i) {
        waiters->emplace_back([shared] {
            std::unique_lock lock(shared->mMutex);
            while (true) {
                shared->mArrived.wait(
                    lock, [&] { return shared->mTaken < shared->mBroughtAbout || shared->mTaken == kEvents; });
                if (shared->mTaken == kEvents) {
                    return;
                }
                if (++shared->mTaken == kEvents) {
                    shared->mArrived.notify_all();
                    shared->mAllTaken.notify_one();
                }
            }
        });
    }
    return [shared, waiters](int i) {
        std::unique_lock lock(shared->mMutex);
        ++shared->mBroughtAbout;
        lock.unlock();
        shared->mArrived.notify_one();
        if (i + 1 == kEvents) {
            lock.lock();
            shared->mAllTaken.wait(lock, [&] { return shared->mTaken == kEvents; });
        }
    };
}

/// A waiter on a thread of its own, which hears of each event through `wait`.
template <class Wait>
BringAbout OnWaiter(BringAbout bringAbout, Wait wait)
{
    auto allSeen = std::make_shared<Gate>();
    auto waiter = std::make_shared<std::jthread>([wait, allSeen] {
        for (int i = 0; i < kEvents; ++i) {
            wait(i);
        }
        allSeen->Open();
    });
    return [bringAbout = std::move(bringAbout), allSeen, waiter](int i) {
        bringAbout(i);
        if (i + 1 == kEvents) {
            EXPECT_TRUE(Pass(*allSeen));
        }
    };
}

/// For each event, a future that is set to its index.
auto MakeFutures()
{
    auto pairs = std::make_shared<std::vector<async::FutureAndPromise<int>>>();
    for (int i = 0; i < kEvents; ++i) {
        pairs->push_back(async::CreateFutureAndPromise<int>());
    }
    return std::pair([pairs](int i) { (*pairs)[i].promise.SetValue(int{i}); },
                     [pairs](int i) { EXPECT_TRUE(async::WaitFor((*pairs)[i].future, kPatience)); });
}

/// For each event, a gate that it opens.
auto MakeGates()
{
    auto gates = std::make_shared<std::vector<Gate>>(kEvents);
    return std::pair([gates](int i) { (*gates)[i].Open(); }, [gates](int i) { EXPECT_TRUE(Pass((*gates)[i])); });
}

/// The wait of `make`'s second function for each event that its first brings about.
template <class Make>
Exchange WaitForEach(std::string name, Make make)
{
    return {std::move(name),
            [make] {
                auto [bringAbout, wait] = make();
                return OnWaiter(bringAbout, wait);
            },
            [make] {
                return [bringAbout = make().first, plain = PlainSleepAndWake(1)](int i) {
                    bringAbout(i);
                    plain(i);
                };
            }};
}

/// The threads of an executor wait for each task, against as many that wait on a condition variable.
Exchange PostEachTask(std::string name, std::size_t threadCount)
{
    return {std::move(name),
            [threadCount]() -> BringAbout {
                return [executor =
                            std::shared_ptr<AsyncExecutor>(CreateAsyncThreadedExecutor("idle", threadCount))](int i) {
                    EXPECT_TRUE(CallAsync(executor, [] {}));
                    if (i + 1 == kEvents) {
                        executor->WaitUntilIdle();
                    }
                };
            },
            [threadCount] { return PlainSleepAndWake(threadCount); }};
}

/// Skips where the processor time it measures would be meaningless.
class Waits : public testing::Test {
protected:
    void SetUp() override
    {
        const auto start = ProcessorTime();
        std::this_thread::sleep_for(20ms);
        if (ProcessorTime() - start > 10ms) {
            GTEST_SKIP() << "std::clock counts sleeping time here";
        }
    }
};

class WaitingTest : public Waits, public testing::WithParamInterface<Exchange> {};

TEST_P(WaitingTest, SleepsRatherThanSpinsWhileEventsTrickleIn)
{
    // The least of several trials, taken in turns, so that a neighbour that is busy for a while burdens both sides.
    auto plain = std::chrono::microseconds::max();
    auto waiting = std::chrono::microseconds::max();
    for (int trial = 0; trial < kTrials; ++trial) {
        plain = std::min(plain, Measure(GetParam().mPrepareYardstick));
        waiting = std::min(waiting, Measure(GetParam().mPrepare));
    }
    EXPECT_LE(static_cast<double>(waiting.count()), kAllowance * static_cast<double>(plain.count()))
        << "processor time for " << kEvents << " events: " << waiting.count() << " us, against " << plain.count()
        << " us for a plain sleep and wake";
}

INSTANTIATE_TEST_SUITE_P(Waits, WaitingTest,
                         testing::Values(WaitForEach("WaitFor", MakeFutures), WaitForEach("Gate", MakeGates),
                                         PostEachTask("OneThread", 1), PostEachTask("ManyThreads", kManyThreads)),
                         [](const auto& parameter) { return parameter.param.mName; });

/// Results that a producer makes one at a time, each a few microseconds after the last: faster than the consumer could
/// sleep and wake, slower than it takes them.
constexpr int kStreamLength = 20'000;
constexpr auto kStreamInterval = 3us;
/// A consumer that sleeps at once costs little beside the producer, which is busy all the time; one that looks out for
/// every result is busy too, which adds about half again.
constexpr double kStreamAllowance = 1.3;

/// The processor time of one stream, whose consumer takes its results in order with `WaitForUntypedUntil`.
std::chrono::microseconds MeasureStream(bool spinFirst)
{
    std::vector<async::FutureAndPromise<int>> pairs;
    for (int i = 0; i < kStreamLength; ++i) {
        pairs.push_back(async::CreateFutureAndPromise<int>());
    }
    const auto start = ProcessorTime();
    std::jthread producer([&] {
        const auto begin = std::chrono::steady_clock::now();
        for (int i = 0; i < kStreamLength; ++i) {
            while (std::chrono::steady_clock::now() < begin + i * kStreamInterval) {
            }
            pairs[i].promise.SetValue(int{i});
        }
    });
    for (const auto& pair : pairs) {
        EXPECT_TRUE(async::WaitForUntypedUntil(pair.future, std::chrono::steady_clock::now() + kPatience, spinFirst));
    }
    producer.join();
    return ProcessorTime() - start;
}

TEST_F(Waits, ConsumerOfAFasterStreamSleepsRatherThanLooksOut)
{
    auto sleeping = std::chrono::microseconds::max();
    auto waiting = std::chrono::microseconds::max();
    for (int trial = 0; trial < kTrials; ++trial) {
        sleeping = std::min(sleeping, MeasureStream(false));
        waiting = std::min(waiting, MeasureStream(true));
    }
    EXPECT_LE(static_cast<double>(waiting.count()), kStreamAllowance * static_cast<double>(sleeping.count()))
        << "processor time for " << kStreamLength << " results: " << waiting.count() << " us, against "
        << sleeping.count() << " us for waits that sleep at once";
}

using internal::Approach;
using internal::SpinBudget;

/// Notes a look that began `sinceLast` after the last one ended and succeeded after `length`.
void NoteLook(SpinBudget& budget, internal::Clock::time_point& now, internal::Clock::duration sinceLast,
              internal::Clock::duration length)
{
    now += sinceLast;
    budget.NoteEndedAfter(now, now + length);
    now += length;
}

/// Many threads that wait for one busy worker each wait longer than any look: their looks fail, whatever their length.
TEST(SpinBudgetTest, SleepsAtOnceForLongerAfterEachFailedShortestLook)
{
    SpinBudget budget;
    ASSERT_EQ(budget.Get(), SpinBudget::kShortest);
    for (int misses = 1, skips = 2; misses <= 8; ++misses, skips = std::min(2 * skips, SpinBudget::kMostSkips)) {
        ASSERT_EQ(budget.Choose(), Approach::kLook) << "after " << misses - 1 << " failed looks";
        budget.NoteSleptThrough();
        for (int i = 0; i < skips; ++i) {
            EXPECT_EQ(budget.Choose(), Approach::kSleep)
                << "wait " << i << " of " << skips << " after " << misses << " failed looks";
        }
    }
    // One look that succeeds starts the count of failures afresh.
    auto now = internal::Clock::now();
    ASSERT_EQ(budget.Choose(), Approach::kLook);
    NoteLook(budget, now, 1ms, 1us);
    ASSERT_EQ(budget.Choose(), Approach::kLook);
    budget.NoteSleptThrough();
    EXPECT_EQ(budget.Choose(), Approach::kSleep);
    EXPECT_EQ(budget.Choose(), Approach::kSleep);
    EXPECT_EQ(budget.Choose(), Approach::kLook);
}

/// A stream's consumer whose looks all succeed, each soon after the last, naps. A nap that overruns now and then, as a
/// preempted one does, changes nothing; several in a row, as with a coarse timer, make it sleep until woken instead.
TEST(SpinBudgetTest, NapsAfterManyCloseLooksUntilNapsKeepOverrunning)
{
    SpinBudget budget;
    auto now = internal::Clock::now();
    for (int i = 0; i <= SpinBudget::kFirstTrial; ++i) {
        ASSERT_EQ(budget.Choose(), Approach::kLook) << "look " << i;
        NoteLook(budget, now, 1us, 1us);
    }
    const auto nap = [&](internal::Clock::duration length, const char* when) {
        EXPECT_EQ(budget.Choose(), Approach::kNap) << when;
        budget.NoteNapped(length);
        // A result that piled up meanwhile earns the next nap.
        budget.NoteDoneAtOnce();
    };
    constexpr internal::Clock::duration kOverrun = SpinBudget::kLongestNap + 1ms;
    for (int i = 1; i < SpinBudget::kOverrunsOfACoarseTimer; ++i) {
        nap(kOverrun, "after fewer overruns in a row than a coarse timer makes");
    }
    nap(SpinBudget::kNap, "after fewer overruns in a row than a coarse timer makes");
    for (int i = 0; i < SpinBudget::kOverrunsOfACoarseTimer; ++i) {
        nap(kOverrun, "after a nap in time");
    }
    EXPECT_EQ(budget.Choose(), Approach::kSleep);
}

} // namespace
} // namespace quvcore::threads
