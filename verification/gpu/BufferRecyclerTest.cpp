/*
 * Exercises the pool of the buffer recycler through a double whose GetBuffer and RecycleBuffer run
 * the real code, while creation and preparation are scripted. The cases request buffers as
 * futures, wait for them with a time limit, and then release the last holder, so that the buffer
 * goes back to the pool or on to a waiting request. Numbered buffers show which one was handed
 * out. As tasks on an executor may call the double, expectations are set while no such call can be
 * running.
 */
#include "verification/gpu/BufferRecyclerMock.h"

#include <quvcore/async/WaitFor.h>
#include <quvcore/async/WhenAll.h>
#include <quvcore/debug/Assert.h>
#include <vossa/vossa.h>

#include <chrono>

VOSSA_TAGS("vorpa");

namespace quvml::tests::gpu {

using namespace std::chrono_literals;
using quvcore::allocator::MakeShared;
using quvcore::allocator::Vector;
using quvcore::async::Future;
using quvcore::async::GetDefaultExecutor;
using quvcore::async::WaitFor;
using quvcore::async::WhenAll;
using quvcore::config::eBadAllocException;
using quvcore::config::quv_exception;
using testing::ElementsAre;
using testing::Return;

namespace {

constexpr auto kArea = "quvmachinelearning.gpu.BufferRecycler";

// Compares addresses, so that an expectation needs no shared pointer of its own. One stored there
// would keep the buffer alive, and it would never go back to the recycler.
MATCHER_P(PointsTo, rawPointer, "")
{
    return arg.get() == rawPointer;
}

// The futures stay in the order of the requests, which lets ValuesOf show who got which buffer. As
// long as the returned vector lives, the buffers stay in use.
Vector<Future<NumberBuffer>> Request(BufferRecyclerMock& recycler, std::size_t count)
{
    Vector<Future<NumberBuffer>> futures;
    for (std::size_t i = 0; i < count; ++i) {
        futures.push_back(recycler.GetBuffer());
    }
    return futures;
}

// Each future must be ready and hold a buffer, since the value is read without a check. Wait for
// the futures first.
Vector<std::uint64_t> ValuesOf(const Vector<Future<NumberBuffer>>& futures)
{
    Vector<std::uint64_t> values;
    for (const auto& future : futures) {
        values.push_back(*future.GetReadyValue());
    }
    return values;
}

/// The task that completed a future holds it a moment longer. This waits for that, so that the buffer goes back at once
/// and from this thread.
void Drop(Future<NumberBuffer>& future)
{
    future.GetContinuationExecutor()->WaitUntilIdle();
    // The assignment lets go of this future's hold on the buffer. The buffer goes back only if no
    // copy of the future or of its value is left elsewhere.
    future = {};
}

} // namespace

class BufferRecyclerTests : public vossa::TestBase {};

VOSSA_TEST_F(kArea, BufferRecyclerTests, Initialize)
{
    // Built without CreateRecycler, which would already have called Initialize before the
    // expectation could be set.
    const auto recycler = MakeShared<BufferRecyclerMock>(GetDefaultExecutor(), 8);
    EXPECT_CALL(*recycler, CreateBuffer).Times(8);
    // The expectation above has no action of its own, so each call looks up this default when it
    // happens. That is why it may be set afterwards, as long as it precedes Initialize.
    ON_CALL(*recycler, CreateBuffer).WillByDefault(CreateNumberedBuffers());
    recycler->Initialize();
}

VOSSA_TEST_F(kArea, BufferRecyclerTests, InitializeFailed)
{
    const auto recycler = MakeShared<BufferRecyclerMock>(GetDefaultExecutor(), 8);
    // The first creation fails and later ones would succeed. Up to 8 calls are allowed, so the
    // case holds whether Initialize stops at the first null or goes on to the rest.
    EXPECT_CALL(*recycler, CreateBuffer)
        .Times(testing::AtMost(8))
        .WillOnce(Return(nullptr))
        .WillRepeatedly(CreateNumberedBuffers());
    const quvcore::debug::ScDisableAsserts noAsserts;
    ASSERT_THAT([&] { recycler->Initialize(); },
                testing::Throws<quv_exception>(testing::Property(&quv_exception::GetResult, eBadAllocException)));
}

VOSSA_TEST_F(kArea, BufferRecyclerTests, GetBuffer_BuffersAvailable)
{
    const auto recycler = CreateRecycler(GetDefaultExecutor(), 8);
    // Set after the pool was filled, so the 8 creations made by Initialize don't count. From here
    // on, 8 requests must be served from the pool alone.
    EXPECT_CALL(*recycler, CreateBuffer).Times(0);
    EXPECT_CALL(*recycler, PrepareBufferForUse).Times(8);

    const auto futures = Request(*recycler, 8);
    const auto allOfFutures = WhenAll(futures);
    ASSERT_TRUE(WaitFor(allOfFutures, 5s));
    // The pool works as a stack: buffers 1 to 8 were put in, so the first request gets 8 and the
    // last gets 1.
    ASSERT_THAT(ValuesOf(futures), ElementsAre(8, 7, 6, 5, 4, 3, 2, 1));
}

VOSSA_TEST_F(kArea, BufferRecyclerTests, GetBuffer_OutOfBuffers)
{
    // With a count of 0 the pool starts empty, so each request has a buffer created for it, and
    // the numbering starts at 1 with the first request.
    const auto recycler = CreateRecycler(GetDefaultExecutor(), 0);
    EXPECT_CALL(*recycler, CreateBuffer).Times(6);

    const auto futures = Request(*recycler, 6);
    ASSERT_TRUE(WaitFor(WhenAll(futures), 5s));
    ASSERT_THAT(ValuesOf(futures), ElementsAre(1, 2, 3, 4, 5, 6));
}

VOSSA_TEST_F(kArea, BufferRecyclerTests, GetBuffer_AllocationFailed)
{
    const auto recycler = CreateRecycler(GetDefaultExecutor(), 0);
    EXPECT_CALL(*recycler, CreateBuffer);
    auto validBuffer = recycler->GetBuffer();
    ASSERT_TRUE(WaitFor(validBuffer, 1s));

    // GoogleMock tries the newest expectation first, so the next creation returns null although
    // the earlier expectation still exists.
    EXPECT_CALL(*recycler, CreateBuffer).WillOnce(Return(nullptr));
    auto nullBuffer = recycler->GetBuffer();
    // The request stays pending instead of failing, because buffer 1 is still in use and can come
    // back. In GetBuffer_AllocationFailed_Empty no buffer is out, and the request fails.
    ASSERT_FALSE(WaitFor(nullBuffer, 500ms));

    const std::uint64_t* const first = validBuffer.GetReadyValue().get();
    EXPECT_CALL(*recycler, RecycleBuffer(PointsTo(first)));
    // This releases the last hold on buffer 1, which then goes to the waiting request. That is why
    // the value below is 1 and not that of a new buffer.
    Drop(validBuffer);
    ASSERT_TRUE(WaitFor(nullBuffer, 1s));
    ASSERT_EQ(*nullBuffer.GetReadyValue(), 1U);

    const std::uint64_t* const second = nullBuffer.GetReadyValue().get();
    EXPECT_CALL(*recycler, RecycleBuffer(PointsTo(second)));
    Drop(nullBuffer);
}

VOSSA_TEST_F(kArea, BufferRecyclerTests, GetBuffer_AllocationFailed_Empty)
{
    const auto recycler = CreateRecycler(GetDefaultExecutor(), 0);
    EXPECT_CALL(*recycler, CreateBuffer).WillRepeatedly(Return(nullptr));

    const auto exc = recycler->GetBuffer();
    // True means here that the future has completed, not that it succeeded. The error is read from
    // its result.
    ASSERT_TRUE(WaitFor(exc, 1s));
    ASSERT_EQ(exc.GetResult(), eBadAllocException);
}

VOSSA_TEST_F(kArea, BufferRecyclerTests, GetBuffer_CreateFuture)
{
    const auto recycler = CreateRecycler(GetDefaultExecutor(), 1);
    // Both come before the first request: an expectation mustn't be set while another thread calls the double.
    EXPECT_CALL(*recycler, PrepareBufferForUse);
    EXPECT_CALL(*recycler, CreateBuffer);
    const auto pooled = recycler->GetBuffer();
    const auto created = recycler->GetBuffer();
    // The first request takes the pooled buffer and the second has one created.
    // PrepareBufferForUse is expected once for the two, so a newly created buffer is handed out
    // without that call.
    const auto both = WhenAll(pooled, created);
    ASSERT_TRUE(WaitFor(both, 5s));
    ASSERT_EQ(both.GetResult(), quvcore::kSuccess);

    // With a count of 1, two buffers in use are the limit. The third request finds the pool empty,
    // must not create a buffer, and stays pending.
    EXPECT_CALL(*recycler, PrepareBufferForUse).Times(0);
    EXPECT_CALL(*recycler, CreateBuffer).Times(0);
    const auto outOfBuffersFuture = recycler->GetBuffer();
    ASSERT_FALSE(WaitFor(outOfBuffersFuture, 500ms));
}

VOSSA_TEST_F(kArea, BufferRecyclerTests, RecycleBuffer_NoPromise)
{
    const auto executor = quvcore::threads::CreateGreedySubExecutor();
    const auto recycler = CreateRecycler(executor, 1);
    EXPECT_CALL(*recycler, PrepareBufferForUse);
    auto future = recycler->GetBuffer();
    ASSERT_TRUE(WaitFor(future, 5s));
    auto buffer = future.GetReadyValue();
    ASSERT_EQ(*buffer, 1U);

    EXPECT_CALL(*recycler, RecycleBuffer(PointsTo(buffer.get())));
    // There are two holders, this pointer and the future's value. The buffer goes back when the
    // second one is released, so the address for the expectation is taken before either goes.
    buffer.reset();
    Drop(future);
    executor->WaitUntilIdle();
}

VOSSA_TEST_F(kArea, BufferRecyclerTests, RecycleBuffer_FulfillPromise)
{
    constexpr std::size_t kBatchSize = 1;
    // The most buffers that can be in use at once for this count. The first comes from the pool
    // and any others are created, so they are numbered 1 to kLimit.
    constexpr std::size_t kLimit = kBatchSize * BufferRecyclerMock::kBatchSizeAllocationMultiplier;
    const auto recycler = CreateRecycler(GetDefaultExecutor(), kBatchSize);
    auto futures = Request(*recycler, kLimit);
    {
        // The combined future ends with this block, so that it can't hold on to the buffer that is
        // given back below.
        const auto allOfFutures = WhenAll(futures);
        ASSERT_TRUE(WaitFor(allOfFutures, 5s));
        ASSERT_EQ(allOfFutures.GetResult(), quvcore::kSuccess);
    }

    const auto future = recycler->GetBuffer();
    ASSERT_FALSE(future.IsReady());

    const std::uint64_t* const last = futures.back().GetReadyValue().get();
    EXPECT_CALL(*recycler, RecycleBuffer(PointsTo(last)));
    Drop(futures.back());
    futures.pop_back();
    ASSERT_TRUE(WaitFor(future, 5s));
    // The waiting request gets the buffer just released, number kLimit, rather than a new one.
    ASSERT_EQ(*future.GetReadyValue(), kLimit);
    // The buffers still held go back when the case ends. Once the expectation is cleared, the
    // lenient double accepts those calls; left in place, it would accept no further call and fail
    // the case.
    ASSERT_TRUE(testing::Mock::VerifyAndClearExpectations(recycler.get()));
}

VOSSA_TEST_F(kArea, BufferRecyclerTests, RecycleBuffer_FulfillPromiseOnOutOfScope)
{
    const auto executor = quvcore::threads::CreateGreedySubExecutor();
    const auto recycler = CreateRecycler(executor, 1);
    {
        EXPECT_CALL(*recycler, PrepareBufferForUse);
        const auto future = recycler->GetBuffer();
        ASSERT_TRUE(WaitFor(future, 5s));
        const auto buffer = future.GetReadyValue();
        ASSERT_EQ(*buffer, 1U);
        EXPECT_CALL(*recycler, RecycleBuffer);
    }
    // A task may hold the future a little longer than the block does, so the buffer may come back
    // from another thread. Without this wait the next request could find the pool empty and have a
    // buffer created, and PrepareBufferForUse would not be called as expected.
    executor->WaitUntilIdle();

    EXPECT_CALL(*recycler, PrepareBufferForUse);
    auto recycledFuture = recycler->GetBuffer();
    ASSERT_TRUE(WaitFor(recycledFuture, 5s));
    EXPECT_CALL(*recycler, RecycleBuffer);
    Drop(recycledFuture);
}

} // namespace quvml::tests::gpu
