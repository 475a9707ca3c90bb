#include "tests/Support.h"

#include <quvcore/threads/AsyncThreadedExecutor.h>
#include <quvcore/threads/AsyncThreadedSubExecutor.h>
#include <quvcore/threads/QueueOnlyOnce.h>
#include <quvcore/threads/RecursiveMutex.h>

#include <atomic>
#include <memory>
#include <new>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quvcore::threads {
namespace {

using namespace std::chrono_literals;
using namespace support;
using testing::HasSubstr;

bool StaysClosed(Gate& gate)
{
    return !gate.PassThroughUntil(std::chrono::steady_clock::now() + 50ms);
}

/// Calls `action` when the last copy of the result goes.
template <class Action>
std::shared_ptr<void> OnRelease(Action action)
{
    return {nullptr, [action](void*) { action(); }};
}

class ExecutorTest : public testing::Test {
protected:
    void TearDown() override
    {
        mWorker.reset();
        EXPECT_TRUE(Pass(mThreadEnded));
    }

    Gate mThreadEnded;
    Gate mEntered;
    Gate mMayLeave;
    std::shared_ptr<AsyncThreadedExecutor> mWorker =
        CreateAsyncThreadedExecutor("test", 1, ThreadPriority::kNormal, {}, [this] { mThreadEnded.Open(); });
};

TEST_F(ExecutorTest, SerialExecutorsKeepOrderAndSurviveAThrowingTask)
{
    std::vector<int> expected(2000);
    std::iota(expected.begin(), expected.end(), 0);
    for (const AsyncExecutorPtr& executor : std::vector<AsyncExecutorPtr>{mWorker, CreateSubExecutor({}, 1)}) {
        std::vector<int> order;
        const std::string log = LogOf([&] {
            CallAsync(executor, [] { throw std::runtime_error("boom"); });
            for (const int i : expected) {
                CallAsync(executor, [&order, i] { order.push_back(i); });
            }
            executor->WaitUntilIdle();
        });
        EXPECT_EQ(order, expected);
        EXPECT_THAT(log, HasSubstr("boom"));
    }
}

TEST_F(ExecutorTest, PauseHoldsTasksBackUntilResume)
{
    mWorker->Pause();
    EXPECT_TRUE(CallAsync(mWorker, [this] { mEntered.Open(); }));
    EXPECT_TRUE(StaysClosed(mEntered));
    mWorker->Resume();
    EXPECT_TRUE(Pass(mEntered));
}

TEST_F(ExecutorTest, MayLoseItsLastReferenceOnItsOwnThread)
{
    CallAsync(mWorker, [this, self = mWorker]() mutable {
        EXPECT_TRUE(Pass(mMayLeave));
        self.reset();
    });
    CallAsync(mWorker, [] { ADD_FAILURE(); });
    mWorker.reset();
    mMayLeave.Open();
}

TEST_F(ExecutorTest, ReleaseWhilePausedDiscardsTasksOutsideItsLock)
{
    mWorker->Pause();
    bool wasRefused = false;
    const auto postAgain = [&, worker = mWorker.get()] { wasRefused = !worker->Post([] {}, 0); };
    CallAsync(mWorker, [token = OnRelease(postAgain)] { ADD_FAILURE(); });
    mWorker.reset();
    EXPECT_TRUE(wasRefused);
}

TEST_F(ExecutorTest, SubExecutorRunsAsManyTasksAtOnceAsItsWidth)
{
    const auto executor = CreateSubExecutor({}, 2);
    std::atomic<int> started = 0;
    Gate thirdStarted;
    for (int i = 0; i < 3; ++i) {
        CallAsync(executor, [&] {
            const int count = ++started;
            if (count > 1) {
                (count == 2 ? mEntered : thirdStarted).Open();
            }
            EXPECT_TRUE(Pass(mMayLeave));
        });
    }
    EXPECT_TRUE(Pass(mEntered));
    EXPECT_TRUE(StaysClosed(thirdStarted));
    mMayLeave.Open();
    executor->WaitUntilIdle();
    EXPECT_EQ(started, 3);
}

TEST_F(ExecutorTest, ReleasedSubExecutorStillRunsWhatItAccepted)
{
    mWorker->Pause();
    CallAsync(CreateSubExecutor(mWorker, 1), [this] { mEntered.Open(); });
    mWorker->Resume();
    EXPECT_TRUE(Pass(mEntered));

    // A waiting task must not keep the paused parent alive: the tear-down waits for its thread to end.
    mWorker->WaitUntilIdle();
    mWorker->Pause();
    CallAsync(CreateSubExecutor(mWorker, 1), [] { ADD_FAILURE(); });
}

TEST_F(ExecutorTest, QueueOnlyOnceMergesTriggersAndRepeatsForThoseDuringARun)
{
    int runs = 0;
    const auto body = [&] {
        ++runs;
        mEntered.Open();
        EXPECT_TRUE(Pass(mMayLeave));
    };
    auto task = QueueOnlyOnce::Create(body, mWorker, 0, 0);
    mWorker->Pause();
    task->Trigger();
    task->Trigger();
    mWorker->Resume();
    EXPECT_TRUE(Pass(mEntered));
    task->Trigger();
    task->Trigger();
    mMayLeave.Open();
    mWorker->WaitUntilIdle();
    EXPECT_EQ(runs, 2);

    mWorker->Pause();
    task->Trigger();
    task.reset();
    mWorker->Resume();
    mWorker->WaitUntilIdle();
    EXPECT_EQ(runs, 2);
}

/// Lends the threads of `mParent`, and fails posts for memory while `mFailingPosts` counts down.
class StarvedExecutor final : public AsyncExecutor {
public:
    explicit StarvedExecutor(AsyncExecutorPtr parent) : mParent(std::move(parent)) {}

    bool Post(Task task, int priority) override
    {
        if (mFailingPosts > 0) {
            --mFailingPosts;
            throw std::bad_alloc();
        }
        return mParent->Post(std::move(task), priority);
    }

    void WaitUntilIdle() override { mParent->WaitUntilIdle(); }

    std::atomic<int> mFailingPosts = 0;

private:
    AsyncExecutorPtr mParent;
};

// The trigger whose run finds no memory to be posted says so, and the next one tries again. The run that a finished
// one owes follows at once on its thread instead, since no trigger would try again for it.
TEST_F(ExecutorTest, QueueOnlyOnceRunThatCannotBePostedThrowsOrFollowsInPlace)
{
    const auto starved = std::make_shared<StarvedExecutor>(mWorker);
    int runs = 0;
    std::shared_ptr<QueueOnlyOnce> task;
    task = QueueOnlyOnce::Create(
        [&] {
            if (++runs == 1) {
                starved->mFailingPosts = 1;
                task->Trigger();
            }
        },
        starved, 0, 0);

    starved->mFailingPosts = 1;
    EXPECT_THROW(task->Trigger(), std::bad_alloc);
    mWorker->WaitUntilIdle();
    EXPECT_EQ(runs, 0);

    const std::string log = LogOf([&] {
        task->Trigger();
        mWorker->WaitUntilIdle();
    });
    EXPECT_EQ(runs, 2) << "the second run answers the trigger during the first";
    EXPECT_EQ(log, "quvcore::threads::QueueOnlyOnce::Run: std::bad_alloc (0xF8650032)\n");
}

TEST_F(ExecutorTest, OverdueLockLogsItsLabelAndGoesOnWaiting)
{
    RecursiveMutex mutex;
    const std::string log = LogOf([&] {
        mutex.Lock("holder", 1ms);
        mutex.Lock("holder", 1ms);
        CallAsync(mWorker, [&] {
            mEntered.Open();
            mutex.Lock("latecomer", 1ms);
            mMayLeave.Open();
            mutex.Unlock();
        });
        EXPECT_TRUE(Pass(mEntered));
        mutex.Unlock();
        EXPECT_FALSE(mMayLeave.PassThroughUntil(std::chrono::steady_clock::now() + 1s));
        mutex.Unlock();
        mWorker->WaitUntilIdle();
    });
    EXPECT_TRUE(Pass(mMayLeave));
    EXPECT_THAT(log, testing::StartsWith("latecomer: still waiting"));
}

} // namespace
} // namespace quvcore::threads
