/*
 * Follows throttle notices from an evaluator's queue to the registered callbacks. QueueOnly has no
 * worker, so requests stay queued until QueueAndTake pops them, and its notices run on an executor
 * whose posts CountingExecutor counts. QueueAndTake returns only after that executor is idle,
 * which lets the tests read the recorded notices without a lock. The evaluator does not keep
 * callbacks alive, so a test must hold the pointer for as long as it wants notices.
 */
#include "BaseMLEvaluator.h"
#include "tests/Support.h"

#include <atomic>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quvml::tests {
namespace {

using testing::AllOf;
using testing::Each;
using testing::SizeIs;
using testing::StartsWith;
using Notices = std::vector<IMLEvaluator::ThrottleOptions>;

constexpr auto kContext = "quvml::BaseMLEvaluator::NotifyThrottle: ";

/// Lends the core library's threads, and counts how often it is asked to.
class CountingExecutor final : public quvcore::threads::AsyncExecutor {
public:
    bool Post(quvcore::threads::Task task, int priority) override
    {
        // Counted before handing over, so a post that is turned down counts as well.
        ++mPosts;
        return quvcore::threads::GetCPUBoundExecutor()->Post(std::move(task), priority);
    }

    // Does nothing, because QueueAndTake waits on the sub-executor built on top of this one.
    void WaitUntilIdle() override {}

    std::atomic<int> mPosts = 0;
};

/// A queue without a worker, whose notices run on threads that `mNotificationThreads` lends.
class QueueOnly final : public BaseMLEvaluator {
public:
    static constexpr Identifier<QueueOnly> kId{"5C0B7A51-31E4-4E0C-9F5A-2B8D1D6E4A90"};

    explicit QueueOnly(std::shared_ptr<CountingExecutor> notificationThreads)
    {
        mNotificationExecutor = quvcore::threads::CreateSubExecutor(std::move(notificationThreads), 1);
    }

    std::int32_t ReservedOperation() override { return 0; }
    bool Pause() override { return true; }
    bool Resume() override { return true; }
    InterfaceRef<UnknownBase> GetInstanceRef() override { return GetSharedFromThis(); }
    // Nothing is woken here, which leaves the taking of requests to QueueAndTake.
    void MarkQueueHasPendingFeatures() override {}
    const char* GetEvaluatorName() const override { return "QueueOnly"; }
    void SetShouldUseBatching(bool /*shouldUseBatching*/) override {}
    Future<void> Start() override { return quvcore::async::MakeReadyFuture<void>(); }

    /// Queues `count` requests, takes them all, and returns once their notices have been delivered.
    void QueueAndTake(int count)
    {
        for (int request = 0; request < count; ++request) {
            (void)QueueFeatures({});
        }
        (void)PopQueuedFeatureRequests();
        // Without this wait, a test could read its notices or its log while callbacks are still
        // running.
        mNotificationExecutor->WaitUntilIdle();
    }

private:
    void* QueryMap(const _GUID& id) override
    {
        return FindPart<QueueOnly, BaseMLEvaluator, IMLEvaluator, IMLEvaluatorPrivate>(this, id);
    }
};

class Throttle : public testing::Test {
protected:
    // The callback writes to `notices` by reference, so declare the vector before the returned
    // pointer, which is then destroyed first. Dropping that pointer ends the recording.
    std::shared_ptr<IMLEvaluator::ThrottleFxn> Record(Notices& notices)
    {
        auto callback = std::make_shared<IMLEvaluator::ThrottleFxn>([&](auto notice) { notices.push_back(notice); });
        mEvaluator->RegisterThrottleFxn(callback);
        return callback;
    }

    // Must stay ahead of mEvaluator, whose initializer uses it.
    const std::shared_ptr<CountingExecutor> mNotificationThreads = std::make_shared<CountingExecutor>();
    const InterfaceRef<QueueOnly> mEvaluator = CreateComponent<QueueOnly>(mNotificationThreads);
};

TEST_F(Throttle, PostsNoticesOnlyWhileACallbackLives)
{
    mEvaluator->QueueAndTake(10);
    // The only owner is this temporary, so the callback is gone before the next line queues
    // anything.
    mEvaluator->RegisterThrottleFxn(std::make_shared<IMLEvaluator::ThrottleFxn>([](auto) {}));
    mEvaluator->QueueAndTake(10);
    EXPECT_EQ(mNotificationThreads->mPosts, 0);

    Notices notices;
    const auto callback = Record(notices);
    mEvaluator->QueueAndTake(2);
    // Two queueings and one taking make three notices.
    EXPECT_EQ(notices, Notices(3, IMLEvaluator::kResume)) << "after each queueing and the taking";
    EXPECT_GT(mNotificationThreads->mPosts, 0);
}

TEST_F(Throttle, AFailingCallbackIsLoggedAndTheLaterOnesStillHearEveryNotice)
{
    struct Case {
        const char* name;
        IMLEvaluator::ThrottleFxn callback;
        std::string logged;
    };
    // Calling an empty std::function throws std::bad_function_call, so both cases fail by an
    // exception.
    const Case cases[] = {
        {"throws", [](auto) { throw std::runtime_error("callback failed"); }, "callback failed"},
        {"empty", {}, "bad_function_call"},
    };
    for (const auto& [name, failing, logged] : cases) {
        SCOPED_TRACE(name);
        // The named pointer keeps the failing callback registered for this round and lets it
        // expire at the end, so the next case sees none of its errors.
        const auto first = std::make_shared<IMLEvaluator::ThrottleFxn>(failing);
        mEvaluator->RegisterThrottleFxn(first);
        Notices notices;
        const auto second = Record(notices);

        // The notices are delivered before the action returns, so their log lines fall inside the
        // capture.
        const std::string log = support::LogOf([&] { mEvaluator->QueueAndTake(2); });
        EXPECT_EQ(notices, Notices(3, IMLEvaluator::kResume));
        std::istringstream stream(log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(stream, line);) {
            lines.push_back(line);
        }
        // The size also rules out any other line on standard error during the capture.
        EXPECT_THAT(lines, AllOf(SizeIs(3), Each(StartsWith(std::string(kContext) + logged))))
            << "once for each notice";
    }
}

} // namespace
} // namespace quvml::tests
