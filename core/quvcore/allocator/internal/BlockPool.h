#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <span>

namespace quvcore::allocator::internal {

/// Keeps a bounded number of small free blocks by size, for any thread. It never waits and never allocates.
///
/// A request's blocks are allocated on one thread and freed on another, which is what system allocators are worst at.
/// Here each thread works on one of several shelves, and only whole bundles of blocks pass through a shared depot.
class BlockPool {
public:
    static constexpr std::size_t kLargestBlock = 512;
    static constexpr std::size_t kSizeStep = 32;
    static constexpr std::size_t kSizeClassCount = kLargestBlock / kSizeStep;
    /// The most blocks that one call takes or keeps.
    static constexpr std::size_t kMostAtOnce = 32;

    /// The size that a block for `bytes`, from 1 to `kLargestBlock`, must have.
    static constexpr std::size_t RoundUp(std::size_t bytes) { return BlockSizeOf(SizeClassOf(bytes)); }

    /// Blocks for `bytes` come from, and go back to, the stacks of this class.
    static constexpr std::size_t SizeClassOf(std::size_t bytes) { return (bytes - 1) / kSizeStep; }

    /// The size of every block of a class.
    static constexpr std::size_t BlockSizeOf(std::size_t sizeClass) { return (sizeClass + 1) * kSizeStep; }

    /// What the blocks in a full pool add up to.
    static constexpr std::size_t MostBytesKept()
    {
        constexpr std::size_t kBlocksOfEachSize = kShelfCount * kShelfDepth + kDepotDepth;
        return kBlocksOfEachSize * kSizeStep * kSizeClassCount * (kSizeClassCount + 1) / 2;
    }

    /// Null when there is none.
    void* Take(std::size_t bytes) noexcept;

    /// False when there is no room for it.
    bool Keep(void* block, std::size_t bytes) noexcept;

    /// Fills the front of `blocks`, up to `kMostAtOnce` of them, and returns how many it filled.
    std::size_t TakeSome(std::size_t bytes, std::span<void*> blocks) noexcept;

    /// Keeps the front of `blocks`, up to `kMostAtOnce` of them, as far as there is room, and returns how many it kept.
    std::size_t KeepSome(std::size_t bytes, std::span<void* const> blocks) noexcept;

private:
    static constexpr std::size_t kBundleSize = kMostAtOnce;
    static constexpr std::size_t kShelfCount = 16;
    static constexpr std::size_t kCacheLine = 64;

    template <std::size_t kCapacity>
    struct alignas(kCacheLine) Stack {
        std::atomic_flag mIsInUse;
        std::size_t mCount = 0;
        std::array<void*, kCapacity> mBlocks{};
    };
    static constexpr std::size_t kShelfDepth = 2 * kBundleSize;
    static constexpr std::size_t kDepotDepth = 32 * kBundleSize;
    using ShelfStack = Stack<kShelfDepth>;
    using DepotStack = Stack<kDepotDepth>;

    ShelfStack& GetOwnStack(std::size_t sizeClass) noexcept;

    template <class From, class To>
    static void MoveBundle(From& from, To& to) noexcept;

    std::array<std::array<ShelfStack, kSizeClassCount>, kShelfCount> mShelves{};
    std::array<DepotStack, kSizeClassCount> mDepot{};
    std::atomic<std::size_t> mThreadCount = 0;
};

} // namespace quvcore::allocator::internal
