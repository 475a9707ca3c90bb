#include "tests/Support.h"

#include <quvcore/threads/AsyncThreadedExecutor.h>

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quvcore::threads {
namespace {

using namespace std::chrono_literals;
using namespace support;

/// Between two events. The system lets a thread oversleep by tens of microseconds, which does not matter here.
constexpr auto kInterval = 20us;
constexpr int kEvents = 200;
constexpr int kTrials = 3;
/// How much more processor time than a plain sleep and wake a wait may take.
constexpr double kAllowance = 2;

/// A side that waits for `kEvents` events, and one that brings them about one at a time, sleeping before each.
struct Exchange {
    std::string mName;
    /// Starts the waiting side, and returns what brings about event `i`. After the last, that waits until it was seen.
    std::function<std::function<void(int i)>()> mPrepare;
};

/// The processor time of the whole process, as far as `std::clock` measures it.
std::chrono::microseconds ProcessorTime()
{
    const std::chrono::duration<double> seconds(static_cast<double>(std::clock()) / CLOCKS_PER_SEC);
    return std::chrono::duration_cast<std::chrono::microseconds>(seconds);
}

/// The least processor time that any of `kTrials` runs of `exchange` took.
std::chrono::microseconds Measure(const Exchange& exchange)
{
    auto least = std::chrono::microseconds::max();
    for (int trial = 0; trial < kTrials; ++trial) {
        const std::function<void(int)> bringAbout = exchange.mPrepare();
        const auto start = ProcessorTime();
        for (int i = 0; i < kEvents; ++i) {
            std::this_thread::sleep_for(kInterval);
            bringAbout(i);
        }
        least = std::min(least, ProcessorTime() - start);
    }
    return least;
}

/// A waiter on a thread of its own, which hears of each event through `wait`.
template <class Wait>
std::function<void(int)> OnWaiter(std::function<void(int)> bringAbout, Wait wait)
{
    auto waiter = std::make_shared<std::jthread>([wait] {
        for (int i = 0; i < kEvents; ++i) {
            wait(i);
        }
    });
    return [bringAbout = std::move(bringAbout), waiter](int i) mutable {
        bringAbout(i);
        if (i + 1 == kEvents) {
            waiter->join();
        }
    };
}

/// The yardstick: a plain condition variable, which never spins.
std::function<void(int)> PlainSleepAndWake()
{
    struct Shared {
        std::mutex mMutex;
        std::condition_variable mCondition;
        int mCount = 0;
    };
    auto shared = std::make_shared<Shared>();
    return OnWaiter(
        [shared](int /*i*/) {
            {
                const std::lock_guard lock(shared->mMutex);
                ++shared->mCount;
            }
            shared->mCondition.notify_one();
        },
        [shared](int i) {
            std::unique_lock lock(shared->mMutex);
            shared->mCondition.wait(lock, [&] { return shared->mCount > i; });
        });
}

std::function<void(int)> WaitForEachFuture()
{
    auto pairs = std::make_shared<std::vector<async::FutureAndPromise<int>>>();
    for (int i = 0; i < kEvents; ++i) {
        pairs->push_back(async::CreateFutureAndPromise<int>());
    }
    return OnWaiter([pairs](int i) { (*pairs)[i].promise.SetValue(int{i}); },
                    [pairs](int i) { EXPECT_EQ(Await((*pairs)[i].future), i); });
}

std::function<void(int)> PassThroughEachGate()
{
    auto gates = std::make_shared<std::vector<Gate>>(kEvents);
    return OnWaiter([gates](int i) { (*gates)[i].Open(); }, [gates](int i) { EXPECT_TRUE(Pass((*gates)[i])); });
}

/// The executor's threads wait for each task.
std::function<void(int)> PostEachTask(std::size_t threadCount)
{
    return [executor = std::shared_ptr<AsyncExecutor>(CreateAsyncThreadedExecutor("idle", threadCount))](int i) {
        EXPECT_TRUE(CallAsync(executor, [] {}));
        if (i + 1 == kEvents) {
            executor->WaitUntilIdle();
        }
    };
}

class WaitingTest : public testing::TestWithParam<Exchange> {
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

TEST_P(WaitingTest, SleepsRatherThanSpinsWhileEventsTrickleIn)
{
    const auto plain = Measure({"plain", PlainSleepAndWake});
    const auto waiting = Measure(GetParam());
    EXPECT_LE(static_cast<double>(waiting.count()), kAllowance * static_cast<double>(plain.count()))
        << "processor time for " << kEvents << " events: " << waiting.count() << " us, against " << plain.count()
        << " us for a plain sleep and wake";
}

INSTANTIATE_TEST_SUITE_P(Waits, WaitingTest,
                         testing::Values(Exchange{"WaitFor", WaitForEachFuture}, Exchange{"Gate", PassThroughEachGate},
                                         Exchange{"OneThread", [] { return PostEachTask(1); }},
                                         Exchange{"ManyThreads", [] { return PostEachTask(8); }}),
                         [](const auto& parameter) { return parameter.param.mName; });

} // namespace
} // namespace quvcore::threads
