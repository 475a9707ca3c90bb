/*
 * Checks how futures settle, chain, cancel and combine, for the most part on one thread. The
 * fixture hands each test a pending future and its promise, bound to an executor that only queues;
 * a test settles the promise, then runs the queue by hand and can look at the state between the
 * two steps. Callbacks given to `Then` and `CallAsync` go through that queue, while those of
 * `AddContinuation` and `OnException` run inside the call that settles the future. Tests that need
 * real concurrency use the default executor or a `std::jthread` instead.
 */
#include "tests/Support.h"

#include <quvcore/async/CallAsync.h>
#include <quvcore/async/WhenAll.h>

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quvcore::async {
namespace {

using namespace std::chrono_literals;
using namespace support;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr Result kFirstError = -1;
constexpr Result kSecondError = -2;

std::exception_ptr Error(Result result)
{
    return std::make_exception_ptr(config::quv_exception(result));
}

Future<int> Failed(Result result)
{
    return MakeExceptionalFuture<int>(config::quv_exception(result));
}

/// Runs its tasks only when it is told to.
class ManualExecutor final : public threads::AsyncExecutor {
public:
    // Has three outcomes: it throws, refuses or queues. On refusal the task is destroyed with the
    // parameter, and whatever promise it holds goes with it, which is how a refused continuation
    // turns into a broken promise.
    bool Post(threads::Task task, int /*priority*/) override
    {
        if (mRunsOutOfMemory) {
            throw std::bad_alloc();
        }
        if (mAccepts) {
            mTasks.push_back(std::move(task));
        }
        return mAccepts;
    }

    void WaitUntilIdle() override
    {
        // The task runs while still at the front and is popped only after it returns. Appending to
        // a deque leaves references to its elements valid, so a running task may post more, and
        // the same loop runs those too.
        for (; !mTasks.empty(); mTasks.pop_front()) {
            mTasks.front()();
        }
    }

    bool mAccepts = true;
    bool mRunsOutOfMemory = false;
    std::deque<threads::Task> mTasks;
};

class FutureTest : public testing::Test {
protected:
    // Leftover tasks run here, after the test body's locals are gone but before the fixture's
    // members are. A test whose tasks capture locals by reference therefore has to run or discard
    // them itself.
    void TearDown() override { RunTasks(); }
    void RunTasks() { mExecutor->WaitUntilIdle(); }

    std::shared_ptr<ManualExecutor> mExecutor = std::make_shared<ManualExecutor>();
    // Declared after `mExecutor` because its initializer passes that executor on; members are
    // initialized in order of declaration.
    FutureAndPromise<int> mSource = CreateFutureAndPromise<int>(mExecutor);
};

TEST_F(FutureTest, EmptyAndPendingFuturesHaveNoValue)
{
    const Future<int> empty;
    // An empty future counts as ready, with cancellation as its outcome, so asking for its result
    // needs no wait. Attaching a callback to it throws at once instead of returning a failed
    // future.
    EXPECT_TRUE(empty.IsReady());
    EXPECT_EQ(empty.GetResult(), static_cast<Result>(0xF3610004));
    EXPECT_EQ(AwaitMessage(empty), "Future Is Cancelled");
    EXPECT_THROW(empty.Then([](int) {}), FutureIsCancelledException);
    EXPECT_THROW(empty.OnException([](const std::exception_ptr&) {}), FutureIsCancelledException);

    // A null exception is no outcome: the future stays pending, and its result is a code for "not
    // ready", not a blocking wait.
    mSource.promise.SetException(nullptr);
    EXPECT_FALSE(mSource.future.IsReady());
    EXPECT_EQ(mSource.future.GetResult(), static_cast<Result>(0xF3610002));
    EXPECT_THROW(mSource.future.GetReadyValue(), FutureNotReadyException);
}

TEST_F(FutureTest, FirstOutcomeStandsAndLaterValuesAreNotConsumed)
{
    auto [future, promise] = CreateFutureAndPromise<std::shared_ptr<int>>();
    promise.SetValue(std::make_shared<int>(1));
    auto late = std::make_shared<int>(2);
    promise.SetValue(std::move(late));
    promise.SetException(Error(kFirstError));
    // Dropping the promise after it has delivered must not replace the value with a broken
    // promise.
    promise = {};
    EXPECT_EQ(*future.GetReadyValue(), 1);
    // A `shared_ptr` that was moved from would be null. That `late` still points to its value
    // shows that `SetValue` leaves its argument alone once an outcome stands.
    EXPECT_TRUE(late); // NOLINT(bugprone-use-after-move)

    mSource.promise.SetException(std::make_exception_ptr(std::out_of_range("first")));
    mSource.promise.SetValue(1);
    EXPECT_THROW(mSource.future.GetReadyValue(), std::out_of_range);
}

TEST_F(FutureTest, OnlyTheLastPromiseBreaksIt)
{
    Promise<int> copy = mSource.promise;
    mSource.promise = {};
    // The move hands over the one remaining hold on the future, so clearing the emptied `copy`
    // must not count as dropping a promise. Only `moved = {}` below drops the last one.
    Promise<int> moved = std::move(copy);
    copy = {};
    EXPECT_FALSE(mSource.future.IsReady());

    moved = {};
    EXPECT_EQ(mSource.future.GetResult(), static_cast<Result>(0xF3610001));
    EXPECT_EQ(AwaitMessage(mSource.future), "Future: Broken Promise");
}

TEST_F(FutureTest, ContinuationsRunInOrderPastOneThatThrows)
{
    // The untyped view gives access to the shared state, whose continuations are called directly
    // and not posted to an executor. No queue is run in this test.
    const UntypedFuture state = mSource.future;
    std::vector<int> order;
    state->AddContinuation([&] { order.push_back(1); });
    state->AddContinuation([] { throw std::runtime_error("boom"); });
    state->AddContinuation([&] { order.push_back(2); });

    // The exception of the second continuation ends up in the log: it neither leaves `SetValue`
    // nor keeps the third from running.
    EXPECT_THAT(LogOf([&] { mSource.promise.SetValue(0); }),
                HasSubstr("quvcore::async::detail::ContinuationCaller::CallFutureContinuation: boom"));
    // The state is already complete, so this one runs within `AddContinuation` itself, which makes
    // 3 the last entry.
    state->AddContinuation([&] { order.push_back(3); });
    EXPECT_THAT(order, ElementsAre(1, 2, 3));
    EXPECT_THROW(state->AddContinuation({}), std::bad_function_call);
}

TEST_F(FutureTest, ThenIsAlwaysPostedAndInheritsTheSourcesExecutor)
{
    const auto other = std::make_shared<ManualExecutor>();
    mSource.promise.SetValue(20);
    // The value is already there, yet the callback waits in the queue of `other`. The executor
    // named here serves this one callback; the derived future goes on with that of its source.
    const auto text = mSource.future.Then(other, [](int value) { return std::to_string(value + 1); });
    mSource = {};
    EXPECT_FALSE(text.IsReady());
    EXPECT_EQ(text.GetContinuationExecutor(), mExecutor);

    other->WaitUntilIdle();
    EXPECT_EQ(text.GetReadyValue(), "21");

    // NOLINTNEXTLINE(bugprone-return-const-ref-from-parameter): the future keeps a copy before the value goes.
    const auto same = text.Then([](const std::string& value) -> const std::string& { return value; });
    // `same` was chained without naming an executor, so its callback sits in the inherited
    // `mExecutor`, not in `other`.
    RunTasks();
    EXPECT_EQ(same.GetReadyValue(), "21");
}

/// Every request's future defaults to the one executor, whose reference count all threads would otherwise contend for.
TEST(FutureExecutorTest, AFutureWithoutAnExecutorContinuesOnTheDefaultOneWithoutHoldingIt)
{
    constexpr int kCount = 100;
    const threads::AsyncExecutorPtr& executor = GetDefaultExecutor();
    const long before = executor.use_count();
    std::vector<FutureAndPromise<int>> pairs;
    for (int i = 0; i < kCount; ++i) {
        pairs.push_back(CreateFutureAndPromise<int>());
    }
    // Other threads may copy it meanwhile, but not once for each of these.
    EXPECT_LT(executor.use_count() - before, kCount);
    EXPECT_EQ(pairs.front().future.GetContinuationExecutor(), executor);

    std::promise<std::thread::id> ranOn;
    const auto continued = pairs.front().future.Then([&](int) { ranOn.set_value(std::this_thread::get_id()); });
    pairs.front().promise.SetValue(1);
    EXPECT_NE(ranOn.get_future().get(), std::this_thread::get_id());
    // The callback refers to `ranOn`, and `get` above can return while `set_value` is still
    // finishing. Waiting for `continued` keeps `ranOn` alive until the callback is done.
    EXPECT_TRUE(WaitFor(continued, kPatience));
}

TEST_F(FutureTest, FailuresPassDownAChain)
{
    const auto thrower = mSource.future.Then([](int) { throw config::quv_exception(kFirstError); });
    const auto skipped = thrower.Then([] { ADD_FAILURE(); });
    mSource.promise.SetValue(1);
    RunTasks();
    EXPECT_EQ(skipped.GetResult(), kFirstError);
    // Equal exception pointers refer to the same exception object, so the failure was handed on
    // and not rebuilt from its code.
    EXPECT_EQ(skipped.GetException(), thrower.GetException());
}

TEST_F(FutureTest, DroppingTheLastDerivedFutureCancels)
{
    auto captured = std::make_shared<int>();
    const std::weak_ptr<int> observer = captured;
    auto derived = mSource.future.Then([captured = std::move(captured)](int) { ADD_FAILURE(); });
    mSource.future = {};
    // The derived future still wants the value, so the promise remains valid even though the
    // source future is gone.
    EXPECT_TRUE(mSource.promise.IsValid());

    derived = {};
    EXPECT_FALSE(mSource.promise.IsValid());
    mSource.promise.SetValue(1);
    // The returned future is dropped at once, which cancels the call while its task is still in
    // the queue. `RunTasks` then runs the task without reaching the callback.
    static_cast<void>(CallAsync(mExecutor, [] { ADD_FAILURE(); }));
    RunTasks();
    EXPECT_TRUE(observer.expired());
}

TEST_F(FutureTest, WhatAContinuationHoldsIsGoneWhenItsOutcomeIsSeen)
{
    struct Case {
        const char* mName;
        // Takes over the only reference to the held object and returns the future whose completion
        // is watched.
        std::function<UntypedFuture(std::shared_ptr<int>)> mStart;
    };
    const std::vector<Case> cases{
        {"Then", [&](auto held) { return mSource.future.Then([held](int value) { return value * *held; }); }},
        {"ThenThatThrows",
         [&](auto held) {
             return mSource.future.Then([held](int) -> int { throw config::quv_exception(kFirstError); });
         }},
        {"CallAsync", [&](auto held) { return CallAsync(mExecutor, [held] { return *held; }); }},
        {"OnException",
         [&](auto held) {
             return mSource.future.Then([](int) -> int { throw config::quv_exception(kFirstError); })
                 .OnException([held](const std::exception_ptr&) {});
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.mName);
        mSource = CreateFutureAndPromise<int>(mExecutor);
        auto held = std::make_shared<int>(1);
        const std::weak_ptr<int> observer = held;
        // After the move only the callback's own copies keep the object alive, so `observer`
        // expires exactly when the callback is destroyed.
        const UntypedFuture derived = test.mStart(std::move(held));
        // Runs on the thread that completes the derived future, at that moment.
        std::optional<bool> wasReleased;
        derived->AddContinuation([&] { wasReleased = observer.expired(); });
        mSource.promise.SetValue(1);
        RunTasks();
        ASSERT_TRUE(derived->IsReady());
        // The optional tells two failures apart: empty means that the watching continuation did
        // not run, false that the callback still held its object when the outcome appeared.
        EXPECT_EQ(wasReleased, std::optional(true));
    }
}

TEST_F(FutureTest, RefusedAndDiscardedWorkFailsItsFuture)
{
    const auto discarded = CallAsync(mExecutor, [] {});
    // Destroys the queued task unrun, and with it the promise of `discarded`.
    mExecutor->mTasks.clear();
    EXPECT_EQ(discarded.GetResult(), eBrokenPromise);

    mExecutor->mAccepts = false;
    const auto call = CallAsync(mExecutor, [] {});
    EXPECT_EQ(call.GetResult(), static_cast<Result>(0xF3610003));
    EXPECT_EQ(AwaitMessage(call), "Executor Is Terminated");

    // A refusal shows differently here: `CallAsync` reports the terminated executor, whereas a
    // continuation that cannot be posted just breaks its promise. The post happens inside
    // `SetValue`, so the result is there without a run of the queue.
    const auto derived = mSource.future.Then([](int) {});
    mSource.promise.SetValue(1);
    EXPECT_EQ(derived.GetResult(), eBrokenPromise);
}

TEST_F(FutureTest, AContinuationWithoutMemoryToBePostedFailsForMemory)
{
    bool isCalled = false;
    const auto derived = mSource.future.Then([&](int) { isCalled = true; });
    const auto next = derived.Then([&] { isCalled = true; });
    mExecutor->mRunsOutOfMemory = true;
    // `Post` throws within this call. The exception must not reach whoever sets the value; it
    // becomes the outcome of `derived` and, through it, of `next`.
    mSource.promise.SetValue(1);
    EXPECT_EQ(derived.GetResult(), config::eBadAllocException);
    EXPECT_EQ(next.GetResult(), config::eBadAllocException) << "a continuation of one that could not be posted";
    EXPECT_FALSE(isCalled);
}

TEST_F(FutureTest, OnExceptionHandlesOnlyFailures)
{
    Result seen = kSuccess;
    const auto note = [&](const std::exception_ptr& error) { seen = config::ExtractResultFromException(error); };
    // With a value at the source the handler is not called, and its future ends as a broken
    // promise, not as a success.
    EXPECT_EQ(MakeReadyFuture(1).OnException(note).GetResult(), eBrokenPromise);
    EXPECT_EQ(seen, kSuccess);

    const auto handled = mSource.future.OnException(note);
    const auto rethrown = mSource.future.OnException([](const auto&) { throw config::quv_exception(kSecondError); });
    mSource.promise.SetException(Error(kFirstError));
    // No queue was run: handlers are called within `SetException`. One that returns turns the
    // failure into success, and one that throws puts its own error in place of the first.
    EXPECT_EQ(seen, kFirstError);
    EXPECT_EQ(handled.GetResult(), kSuccess);
    EXPECT_EQ(rethrown.GetResult(), kSecondError);
}

TEST_F(FutureTest, CallAsyncForwardsAReturnedFuture)
{
    const Future<int> late = CallAsync(mExecutor, [&] { return std::move(mSource.future); });
    const Future<int> failed = CallAsync(mExecutor, [] { return Failed(kFirstError); });
    const Future<int> empty = CallAsync(mExecutor, [] { return Future<int>(); });
    const Future<void> valueless = CallAsync(mExecutor, [] { return MakeReadyFuture<void>(); });
    RunTasks();
    EXPECT_EQ(failed.GetResult(), kFirstError);
    EXPECT_EQ(empty.GetResult(), eFutureIsCancelled);
    EXPECT_EQ(valueless.GetResult(), kSuccess);
    // The outer task has run, but the future it returned is still pending, and `late` follows that
    // one. Setting the value below completes `late` without another run of the queue.
    EXPECT_FALSE(late.IsReady());

    mSource.promise.SetValue(7);
    EXPECT_EQ(late.GetReadyValue(), 7);
}

TEST_F(FutureTest, WhenAllWaitsForEveryInputAndKeepsTheirOrder)
{
    using Futures = allocator::Vector<Future<int>>;
    const auto list = WhenAll(Futures{mSource.future, MakeReadyFuture(2)});
    const auto pair = WhenAll(mSource.future, MakeReadyFuture(std::string("b")));
    const auto failed = WhenAll(Futures{mSource.future, Failed(kFirstError), Failed(kSecondError)});
    mSource.future = {};
    RunTasks();
    // `failed` already has two failed inputs and still waits for the pending one; an error does
    // not end the wait early.
    EXPECT_FALSE(list.IsReady() || pair.IsReady() || failed.IsReady());

    mSource.promise.SetValue(1);
    RunTasks();
    EXPECT_THAT(list.GetReadyValue(), ElementsAre(1, 2));
    EXPECT_EQ(pair.GetReadyValue(), std::tuple(1, std::string("b")));
    EXPECT_EQ(failed.GetResult(), kFirstError);

    // With separate arguments the second input's error is the one reported, unlike the list form
    // above, where the earlier error in the list wins.
    EXPECT_EQ(AwaitResult(WhenAll(Failed(kFirstError), Failed(kSecondError))), kSecondError);
    EXPECT_EQ(AwaitResult(WhenAll(Futures{Future<int>(), MakeReadyFuture(2)})), eFutureIsCancelled);
    EXPECT_TRUE(WhenAll(Futures()).GetReadyValue().empty());
}

TEST_F(FutureTest, CompoundFutureSucceedsOnceClosedWhateverItsInputsHold)
{
    auto compound = CompoundFuture::Create({});
    compound.AddFuture(std::exchange(mSource.future, {}));
    // The caller's future was moved into the compound, so the promise is valid only because the
    // compound keeps its inputs alive.
    EXPECT_TRUE(mSource.promise.IsValid());
    mSource.promise.SetException(Error(kFirstError));
    // The sole input has settled, but more may still be added, so completion waits for `Close`.
    // After that, `AddFuture` refuses further inputs.
    EXPECT_FALSE(compound.GetCompletionFuture().IsReady());

    compound.Close();
    EXPECT_EQ(compound.GetCompletionFuture().GetResult(), kSuccess);
    EXPECT_FALSE(compound.AddFuture(MakeReadyFuture(1)));
}

TEST_F(FutureTest, WaitForTimesOutButNeverOverflows)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WaitFor(mSource.future, 20ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
    // Added to the current time, so large a negative duration would overflow. It has to count as a
    // wait that is already over.
    EXPECT_FALSE(WaitFor(mSource.future, std::chrono::hours::min()));

    std::atomic<bool> isReady = false;
    threads::Gate returned;
    // Declared after the flag and the gate it uses, so that its destructor joins the thread before
    // they are destroyed.
    const std::jthread waiter([&] {
        isReady = WaitFor(mSource.future, std::chrono::hours::max());
        returned.Open();
    });
    EXPECT_FALSE(returned.PassThroughUntil(std::chrono::steady_clock::now() + 50ms)) << "the deadline lies in the past";
    mSource.promise.SetValue(1);
    EXPECT_TRUE(support::Pass(returned));
    EXPECT_TRUE(isReady);
}

TEST(FutureRaceTest, CompletionRacesWithThenAndWithDropping)
{
    constexpr int kCount = 5000;
    std::vector<Future<int>> futures;
    std::vector<Promise<int>> promises;
    for (int i = 0; i < kCount; ++i) {
        auto pair = CreateFutureAndPromise<int>();
        futures.push_back(std::move(pair.future));
        promises.push_back(std::move(pair.promise));
    }

    // Keeps the producer from running ahead: it completes promise i only once the consumer has
    // reached i, so `SetValue` and `Then` meet on the same future. Relaxed order is enough,
    // because the index only sets the timing; the two threads touch different vectors, and neither
    // is resized meanwhile.
    std::atomic<int> consumerIndex = 0;
    std::jthread producer([&] {
        for (int i = 0; i < kCount; ++i) {
            while (consumerIndex.load(std::memory_order_relaxed) < i) {
                std::this_thread::yield();
            }
            std::exchange(promises[i], {}).SetValue(int{i});
        }
    });
    std::vector<Future<int>> kept;
    for (int i = 0; i < kCount; ++i) {
        consumerIndex.store(i, std::memory_order_relaxed);
        auto derived = std::exchange(futures[i], {}).Then([](int value) { return value / 2; });
        // Futures with an odd index are dropped right here, while the producer may be completing
        // them. The even ones are kept, so `kept[3]` comes from i = 6 and holds 6 / 2 = 3, its own
        // index.
        if (i % 2 == 0) {
            kept.push_back(std::move(derived));
        }
    }

    for (int i = 0; i < kCount / 2; ++i) {
        ASSERT_EQ(Await(kept[i]), i);
    }
}

} // namespace
} // namespace quvcore::async
