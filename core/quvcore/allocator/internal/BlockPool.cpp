#include <quvcore/allocator/internal/BlockPool.h>

#include <algorithm>

namespace quvcore::allocator::internal {
namespace {

/// Claims a stack if nobody else has it.
class Claim {
public:
    explicit Claim(std::atomic_flag& flag) : mFlag(flag), mIsHeld(!flag.test_and_set(std::memory_order_acquire)) {}

    ~Claim()
    {
        if (mIsHeld) {
            mFlag.clear(std::memory_order_release);
        }
    }

    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;

    explicit operator bool() const { return mIsHeld; }

private:
    std::atomic_flag& mFlag;
    bool mIsHeld;
};

} // namespace

BlockPool::ShelfStack& BlockPool::GetOwnStack(std::size_t sizeClass) noexcept
{
    // Shelves are dealt out in turn and outlive their threads, so a thread's end needs no cleaning up.
    thread_local std::size_t threadNumber = 0;
    if (threadNumber == 0) {
        threadNumber = ++mThreadCount;
    }
    return mShelves[threadNumber % kShelfCount][sizeClass];
}

template <class From, class To>
void BlockPool::MoveBundle(From& from, To& to) noexcept
{
    if (from.mCount >= kBundleSize && to.mCount + kBundleSize <= to.mBlocks.size()) {
        from.mCount -= kBundleSize;
        std::copy_n(&from.mBlocks[from.mCount], kBundleSize, &to.mBlocks[to.mCount]);
        to.mCount += kBundleSize;
    }
}

void* BlockPool::Take(std::size_t bytes) noexcept
{
    ShelfStack& own = GetOwnStack(SizeClassOf(bytes));
    const Claim ownClaim(own.mIsInUse);
    if (!ownClaim) {
        return nullptr;
    }
    if (own.mCount == 0) {
        DepotStack& depot = mDepot[SizeClassOf(bytes)];
        if (const Claim depotClaim{depot.mIsInUse}) {
            MoveBundle(depot, own);
        }
    }
    return own.mCount != 0 ? own.mBlocks[--own.mCount] : nullptr;
}

bool BlockPool::Keep(void* block, std::size_t bytes) noexcept
{
    ShelfStack& own = GetOwnStack(SizeClassOf(bytes));
    const Claim ownClaim(own.mIsInUse);
    if (!ownClaim) {
        return false;
    }
    if (own.mCount == own.mBlocks.size()) {
        DepotStack& depot = mDepot[SizeClassOf(bytes)];
        if (const Claim depotClaim{depot.mIsInUse}) {
            MoveBundle(own, depot);
        }
    }
    if (own.mCount == own.mBlocks.size()) {
        return false;
    }
    own.mBlocks[own.mCount++] = block;
    return true;
}

} // namespace quvcore::allocator::internal
