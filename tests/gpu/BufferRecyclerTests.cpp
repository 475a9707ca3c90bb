/*
 * Checks how a recycler lends numbered buffers, queues requests and reuses what comes back. Its
 * work runs on mExecutor, so Request and Drop wait until that is idle, and a test then sees a
 * settled state. A future holds its buffer or its place in the queue, and letting go of it returns
 * the one or withdraws the other. The number in a buffer tells whether it was reused or newly
 * made.
 */
#include "verification/gpu/BufferRecyclerMock.h"

#include <quvcore/async/Exceptions.h>

#include <future>
#include <vector>

namespace quvml::tests::gpu {
namespace {

using quvcore::async::Future;
using testing::Pointee;

class BufferRecycler : public testing::Test {
protected:
    /// A request, after the recycler has done all it can for it.
    Future<NumberBuffer> Request()
    {
        auto future = mRecycler->GetBuffer();
        mExecutor->WaitUntilIdle();
        return future;
    }

    void Drop(Future<NumberBuffer>& future)
    {
        // Futures that are to be dropped cannot be const, since this assignment is what releases
        // them.
        future = {};
        mExecutor->WaitUntilIdle();
    }

    const quvcore::threads::AsyncExecutorPtr mExecutor = quvcore::threads::CreateSubExecutor(nullptr, 1);
    // With this limit of 1, two buffers can be lent at once and a third request waits, while one
    // returned buffer is kept for reuse.
    std::shared_ptr<BufferRecyclerMock> mRecycler = CreateRecycler(mExecutor, 1);
};

TEST_F(BufferRecycler, ServesTheOldestRequestThatIsStillHeldWithoutPreparingTheBuffer)
{
    auto first = Request();
    const auto second = Request();
    auto withdrawn = Request();
    const auto older = Request();
    const auto newer = Request();

    // Set after the first requests, so only the direct handover from `first` to `older` is held to
    // these expectations.
    EXPECT_CALL(*mRecycler, PrepareBufferForRecycling).Times(0);
    EXPECT_CALL(*mRecycler, PrepareBufferForUse).Times(0);
    Drop(withdrawn);
    Drop(first);
    EXPECT_THAT(older.GetReadyValue(), Pointee(1));
    EXPECT_FALSE(newer.IsReady());
    // Checked and cleared here, because the futures return their buffers at the end of the test.
    testing::Mock::VerifyAndClearExpectations(mRecycler.get());
}

TEST_F(BufferRecycler, ForgetsWithdrawnRequestsAndServesTheLiveOnesInOrder)
{
    constexpr int kWithdrawnPerLive = 100;
    constexpr int kLiveCount = 10;
    auto first = Request();
    const auto second = Request();
    std::vector<Future<NumberBuffer>> live;
    for (int request = 0; request < kLiveCount * kWithdrawnPerLive; ++request) {
        auto waiting = Request();
        // Requests 0, 100 and so on up to 900 are kept and the other 990 withdrawn. Fewer than 100
        // may still be queued afterwards, so withdrawn ones have to be cleared out while no buffer
        // is free.
        if (request % kWithdrawnPerLive == 0) {
            live.push_back(std::move(waiting));
        } else {
            Drop(waiting);
        }
    }
    EXPECT_LT(mRecycler->GetWaitingRequestCount(), kWithdrawnPerLive) << "of " << kLiveCount * kWithdrawnPerLive;

    Drop(first);
    EXPECT_TRUE(live[0].IsReady());
    for (int index = 1; index < kLiveCount; ++index) {
        EXPECT_FALSE(live[index].IsReady()) << index;
    }
    for (int index = 1; index < kLiveCount; ++index) {
        // Buffer 1 moves down the line: each release serves exactly the next live request, while
        // `second` keeps buffer 2 out of play.
        live[index - 1] = {};
        mExecutor->WaitUntilIdle();
        EXPECT_THAT(live[index].GetReadyValue(), Pointee(1)) << index;
    }
}

TEST_F(BufferRecycler, DropsWhatTheFullPoolCannotTakeAndMayThenMakeAnother)
{
    auto first = Request();
    auto second = Request();
    // Buffer 2 comes back first and fills the pool. Buffer 1 then finds no room and must be
    // dropped without being prepared, as a call with any other buffer would fail the test.
    EXPECT_CALL(*mRecycler, PrepareBufferForRecycling(Pointee(2)));
    Drop(second);
    Drop(first);
    testing::Mock::VerifyAndClearExpectations(mRecycler.get());

    first = Request();
    second = Request();
    EXPECT_THAT(first.GetReadyValue(), Pointee(2));
    // Buffer 1 is gone and 2 is lent again, so a new one is made and gets the next number.
    EXPECT_THAT(second.GetReadyValue(), Pointee(3));
    EXPECT_FALSE(Request().IsReady());
}

TEST_F(BufferRecycler, StillCreatesAfterBeingGivenBuffersThatItDidNotMake)
{
    mRecycler->RecycleBuffer(MakeNumberBuffer(100));
    mRecycler->RecycleBuffer(MakeNumberBuffer(200));

    const auto pooled = Request();
    EXPECT_THAT(pooled.GetReadyValue(), Pointee(1));
    EXPECT_THAT(Request().GetReadyValue(), Pointee(2));
}

TEST_F(BufferRecycler, DoesNotServeARequestWithAnEmptyBuffer)
{
    const auto first = Request();
    const auto second = Request();
    const auto waiting = Request();
    // This call bypasses Drop, so the test has to wait for the executor itself.
    mRecycler->RecycleBuffer(nullptr);
    mExecutor->WaitUntilIdle();
    EXPECT_FALSE(waiting.IsReady());
}

TEST_F(BufferRecycler, TakesNoBufferForARequestThatIsDroppedBeforeItsTurn)
{
    std::promise<void> release;
    // Occupies the executor, so the request below is still waiting for its turn when its future is
    // discarded.
    quvcore::threads::CallAsync(mExecutor, [released = release.get_future().share()] { released.wait(); });
    EXPECT_CALL(*mRecycler, PrepareBufferForUse).Times(0);
    EXPECT_CALL(*mRecycler, CreateBuffer).Times(0);
    // Request would hang here, because it waits for an executor that stays blocked until `release`
    // is set.
    mRecycler->GetBuffer();
    release.set_value();
}

TEST_F(BufferRecycler, BreaksWaitingRequestsWhenDestroyedAndLeavesLentBuffersValid)
{
    const auto first = Request();
    const auto second = Request();
    const auto waiting = Request();
    mRecycler.reset();
    // The waiting request fails with an exception instead of staying pending forever, and a lent
    // buffer belongs to its future, so it outlives the recycler.
    EXPECT_THROW(waiting.GetReadyValue(), quvcore::async::BrokenPromiseException);
    EXPECT_THAT(first.GetReadyValue(), Pointee(1));
}

} // namespace
} // namespace quvml::tests::gpu
