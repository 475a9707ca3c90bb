#include <quvcore/allocator/internal/BlockPool.h>

#include <algorithm>

namespace quvcore::allocator::internal {
namespace {

/// This thread's place in the order in which threads first used a pool; 0 before that.
///
/// It keeps the loader's default model for a shared library: the initial-exec model would save a call into the loader
/// on each access, but would need room in the static block that the loader sets aside for libraries loaded later, and
/// a host that has used that up could then not load the library.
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
    void* block = nullptr;
    TakeSome(bytes, std::span(&block, 1));
    return block;
}

bool BlockPool::Keep(void* block, std::size_t bytes) noexcept
{
    return KeepSome(bytes, std::span(&block, 1)) == 1;
}

std::size_t BlockPool::TakeSome(std::size_t bytes, std::span<void*> blocks) noexcept
{
    blocks = blocks.first(std::min(blocks.size(), kMostAtOnce));
    ShelfStack& own = GetOwnStack(SizeClassOf(bytes));
    const Claim ownClaim(own.mIsInUse);
    if (!ownClaim) {
        return 0;
    }
    if (own.mCount < blocks.size()) {
        DepotStack& depot = mDepot[SizeClassOf(bytes)];
        if (const Claim depotClaim{depot.mIsInUse}) {
            MoveBundle(depot, own);
        }
    }
    const std::size_t count = std::min(blocks.size(), own.mCount);
    own.mCount -= count;
    std::copy_n(own.mBlocks.begin() + static_cast<std::ptrdiff_t>(own.mCount), count, blocks.begin());
    return count;
}

std::size_t BlockPool::KeepSome(std::size_t bytes, std::span<void* const> blocks) noexcept
{
    blocks = blocks.first(std::min(blocks.size(), kMostAtOnce));
    ShelfStack& own = GetOwnStack(SizeClassOf(bytes));
    const Claim ownClaim(own.mIsInUse);
    if (!ownClaim) {
        return 0;
    }
    if (own.mCount + blocks.size() > own.mBlocks.size()) {
        DepotStack& depot = mDepot[SizeClassOf(bytes)];
        if (const Claim depotClaim{depot.mIsInUse}) {
            MoveBundle(own, depot);
        }
    }
    const std::size_t count = std::min(blocks.size(), own.mBlocks.size() - own.mCount);
    std::copy_n(blocks.begin(), count, own.mBlocks.begin() + static_cast<std::ptrdiff_t>(own.mCount));
    own.mCount += count;
    return count;
}

} // namespace quvcore::allocator::internal
