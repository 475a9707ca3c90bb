#include <quvcore/async/CompoundFuture.h>

#include <cstddef>
#include <mutex>
#include <utility>

namespace quvcore::async {

class CompoundFuture::Joiner {
public:
    explicit Joiner(Promise<void> promise) : mPromise(std::move(promise)) {}

    bool Add()
    {
        const std::lock_guard lock(mMutex);
        if (!mIsClosed) {
            ++mPendingCount;
        }
        return !mIsClosed;
    }

    void OnReady()
    {
        std::unique_lock lock(mMutex);
        --mPendingCount;
        CompleteIfDone(std::move(lock));
    }

    void Close()
    {
        std::unique_lock lock(mMutex);
        mIsClosed = true;
        CompleteIfDone(std::move(lock));
    }

private:
    void CompleteIfDone(std::unique_lock<std::mutex> lock)
    {
        if (mIsClosed && mPendingCount == 0) {
            lock.unlock();
            mPromise.SetValue();
        }
    }

    Promise<void> mPromise;
    /// Guards the count and the flag. Nothing is called under it, and no other lock is taken: the promise is kept
    /// after it is released.
    std::mutex mMutex;
    std::size_t mPendingCount = 0;
    bool mIsClosed = false;
};

CompoundFuture::CompoundFuture(Future<void> completion, std::shared_ptr<Joiner> joiner)
    : mCompletion(std::move(completion)), mJoiner(std::move(joiner))
{}

CompoundFuture CompoundFuture::Create(threads::AsyncExecutorPtr executor)
{
    auto completion = CreateFutureAndPromise<void>(std::move(executor));
    return {std::move(completion.future), allocator::MakeShared<Joiner>(std::move(completion.promise))};
}

bool CompoundFuture::AddFuture(UntypedFuture future)
{
    if (!mJoiner->Add()) {
        return false;
    }
    if (future) {
        future->AddContinuation([joiner = mJoiner] { joiner->OnReady(); });
        UntypedFuture(mCompletion)->KeepAlive(std::move(future));
    } else {
        mJoiner->OnReady();
    }
    return true;
}

void CompoundFuture::Close()
{
    mJoiner->Close();
}

const Future<void>& CompoundFuture::GetCompletionFuture() const noexcept
{
    return mCompletion;
}

} // namespace quvcore::async
