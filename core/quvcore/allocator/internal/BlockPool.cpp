#include <quvcore/allocator/internal/BlockPool.h>

#include <algorithm>

namespace quvcore::allocator::internal {
namespace {

/// This thread's place in the order in which threads first used a pool; 0 before that.
///
/// It is read on every allocation. In a shared library the general model would call into the dynamic loader for it each
/// time; the initial-exec model reads it off the thread pointer, for a word of the static block that is set aside for
/// libraries loaded later.
#if defined(__ELF__)
[[gnu::tls_model("initial-exec")]]
#endif
constinit thread_local std::size_t tThreadNumber = 0;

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
    if (tThreadNumber == 0) {
        tThreadNumber = ++mThreadCount;
    }
    return mShelves[tThreadNumber % kShelfCount][sizeClass];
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
