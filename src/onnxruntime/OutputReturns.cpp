#include "onnxruntime/OutputReturns.h"

#include <cstddef>
#include <utility>

namespace quvml::ort {

struct OutputReturns::Loan {
    Loan(Ort::Value value, std::shared_ptr<OutputReturns> lender) : mValue(std::move(value)), mLender(std::move(lender))
    {}

    /// Neither waits nor allocates: a value that cannot be handed back is released here.
    ~Loan()
    {
        const std::unique_lock lock(mLender->mMutex, std::try_to_lock);
        if (lock && mLender->mIsOpen && mLender->mReturned.size() < mLender->mReturned.capacity()) {
            mLender->mReturned.push_back(std::move(mValue));
        }
    }

    Loan(const Loan&) = delete;
    Loan& operator=(const Loan&) = delete;

    Ort::Value mValue;
    std::shared_ptr<OutputReturns> mLender;
};

OutputReturns::OutputReturns()
{
    constexpr std::size_t kMostWaitingValues = 512;
    mReturned.reserve(kMostWaitingValues);
    mCollected.reserve(kMostWaitingValues);
}

std::shared_ptr<Ort::Value> OutputReturns::Share(Ort::Value value)
{
    auto loan = quvcore::allocator::MakeShared<Loan>(std::move(value), shared_from_this());
    if (const std::unique_lock lock{mMutex, std::try_to_lock}) {
        mIsOpen = true;
        mCollected.swap(mReturned);
    }
    mCollected.clear();
    return {loan, &loan->mValue};
}

void OutputReturns::Close()
{
    {
        const std::lock_guard lock(mMutex);
        mIsOpen = false;
        mCollected.swap(mReturned);
    }
    mCollected.clear();
}

} // namespace quvml::ort
