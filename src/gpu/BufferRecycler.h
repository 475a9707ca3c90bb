#pragma once

#include "gpu/RecycledBuffer.h"

#include <quvcore/allocator/STLAllocator.h>
#include <quvcore/async/CallAsync.h>
#include <quvcore/async/Future.h>
#include <quvcore/config/Exceptions.h>
#include <quvcore/threads/AsyncThreadedSubExecutor.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <utility>

namespace quvml::gpu {

/// A pool of buffers of one kind. `T` is a shared pointer to a buffer; a derived class makes the buffers.
///
/// It pools up to `count` buffers, reuses the latest first, and makes more on demand until there are twice as many.
/// Beyond that, requests wait in order for buffers to come back; one whose future is dropped while it waits is
/// forgotten as later requests arrive. With a count of 0 it pools nothing and has no limit.
///
/// It must be owned by a shared pointer. Its books are kept on a serial sub-executor, where the three hooks run too, so
/// nothing here blocks. Buffers that are out don't keep it alive; destroying it breaks the requests that still wait.
template <class T>
class BufferRecycler : public std::enable_shared_from_this<BufferRecycler<T>> {
public:
    static constexpr std::size_t kBatchSizeAllocationMultiplier = 2;

    BufferRecycler(quvcore::threads::AsyncExecutorPtr executor, std::size_t count)
        : mExecutor(std::move(executor)), mSubExecutor(quvcore::threads::CreateSubExecutor(mExecutor, 1)), mCount(count)
    {}

    virtual ~BufferRecycler() = default;

    BufferRecycler(const BufferRecycler&) = delete;
    BufferRecycler& operator=(const BufferRecycler&) = delete;

    /// Fills the pool on the calling thread; call it before the first request. Throws what `CreateBuffer` throws, and a
    /// `quv_exception` with `eBadAllocException` when that gives no buffer.
    virtual void Initialize()
    {
        mFreeList.reserve(mCount);
        for (std::size_t i = 0; i < mCount; ++i) {
            T buffer = CreateBuffer();
            if (!buffer) {
                throw quvcore::config::quv_exception(quvcore::config::eBadAllocException);
            }
            mFreeList.push_back(std::move(buffer));
        }
        mCreated = mFreeList.size();
    }

    /// A buffer that comes back by itself when the last copy of its pointer goes, the future's own included. Dropping
    /// the future withdraws the request. Any thread.
    ///
    /// The future fails with what `CreateBuffer` throws, and with `eBadAllocException` when that gives no buffer and
    /// there is none to wait for.
    virtual quvcore::async::Future<T> GetBuffer()
    {
        return quvcore::async::CallAsync(mSubExecutor,
                                         [self = this->shared_from_this()] { return self->GetBufferImpl(); });
    }

protected:
    /// A new buffer, or an empty pointer when none can be made. May throw.
    virtual T CreateBuffer() = 0;

    /// Called as a buffer enters the pool, and as it leaves it. One that goes straight to a waiting request sees
    /// neither.
    virtual void PrepareBufferForRecycling(const T& buffer) = 0;
    virtual void PrepareBufferForUse(const T& buffer) = 0;

public:
    /// Gives `buffer` to the oldest waiting request, else to the pool, or drops it when that is full. An empty one is
    /// ignored. Any thread.
    virtual void RecycleBuffer(T buffer)
    {
        auto task = [weakSelf = std::weak_ptr(this->shared_from_this()), buffer = std::move(buffer)]() mutable {
            if (const auto self = weakSelf.lock(); self && buffer) {
                self->RecycleBufferImpl(std::move(buffer));
            }
        };
        mSubExecutor->Post(std::move(task), quvcore::threads::kDefaultPriority);
    }

protected:
    /// Requests that wait for a buffer, withdrawn ones that have not been forgotten yet included. On the sub-executor,
    /// or while that is idle.
    std::size_t GetWaitingRequestCount() const { return mWaitingRequests.size(); }

private:
    static constexpr std::size_t kMinimumSweepSize = 32;

    quvcore::async::Future<T> GetBufferImpl()
    {
        if (!mFreeList.empty()) {
            T buffer = std::move(mFreeList.back());
            mFreeList.pop_back();
            PrepareBufferForUse(buffer);
            return quvcore::async::MakeReadyFuture(Lend(std::move(buffer)));
        }
        if (mCount == 0 || mCreated < mCount * kBatchSizeAllocationMultiplier) {
            if (T buffer = CreateBuffer()) {
                ++mCreated;
                return quvcore::async::MakeReadyFuture(Lend(std::move(buffer)));
            }
            if (mCreated == 0) {
                throw quvcore::config::quv_exception(quvcore::config::eBadAllocException);
            }
        }
        auto request = quvcore::async::CreateFutureAndPromise<T>();
        SweepWithdrawnRequests();
        mWaitingRequests.push_back(std::move(request.promise));
        return std::move(request.future);
    }

    /// Forgets the requests whose futures are gone, keeping the order of the rest. It runs each time the queue has
    /// doubled since it last ran, so that it costs a request little on average and withdrawn requests can't pile up.
    void SweepWithdrawnRequests()
    {
        if (mWaitingRequests.size() < mSweepSize) {
            return;
        }
        std::erase_if(mWaitingRequests, [](const auto& request) { return !request.IsValid(); });
        mSweepSize = std::max(kMinimumSweepSize, 2 * mWaitingRequests.size());
    }

    void RecycleBufferImpl(T buffer)
    {
        while (!mWaitingRequests.empty()) {
            const quvcore::async::Promise<T> request = std::move(mWaitingRequests.front());
            mWaitingRequests.pop_front();
            if (request.IsValid()) {
                request.SetValue(Lend(std::move(buffer)));
                return;
            }
        }
        if (mFreeList.size() < mCount) {
            PrepareBufferForRecycling(buffer);
            mFreeList.push_back(std::move(buffer));
        } else if (mCreated > 0) { // It may be 0: callers can hand in buffers that were made elsewhere.
            --mCreated;
        }
    }

    T Lend(T buffer) { return RecycledBuffer<T>::Create(this->weak_from_this(), std::move(buffer)); }

    const quvcore::threads::AsyncExecutorPtr mExecutor;
    const std::shared_ptr<quvcore::threads::AsyncThreadedSubExecutor> mSubExecutor;
    const std::size_t mCount;
    quvcore::allocator::Deque<quvcore::async::Promise<T>> mWaitingRequests;
    quvcore::allocator::Vector<T> mFreeList;
    std::size_t mCreated = 0;
    std::size_t mSweepSize = kMinimumSweepSize;
};

} // namespace quvml::gpu
