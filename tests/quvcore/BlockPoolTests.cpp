#include <quvcore/allocator/internal/BlockPool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace quvcore::allocator::internal {
namespace {

constexpr std::size_t kSize = 40;

TEST(BlockPoolTest, KeepsABoundedNumberOfBlocksForTheirSizeOnly)
{
    const auto pool = std::make_unique<BlockPool>();
    std::vector<char> blocks(10'000);
    std::size_t kept = 0;
    while (kept < blocks.size() && pool->Keep(&blocks[kept], kSize)) {
        ++kept;
    }
    EXPECT_LT(kept, blocks.size());
    EXPECT_GE(BlockPool::RoundUp(kSize), kSize);
    EXPECT_EQ(pool->Take(BlockPool::RoundUp(kSize) + 1), nullptr);

    std::size_t taken = 0;
    while (pool->Take(BlockPool::RoundUp(kSize)) != nullptr) {
        ++taken;
    }
    EXPECT_EQ(taken, kept);
}

TEST(BlockPoolTest, NoBlockIsEverWithTwoThreads)
{
    // More threads than there are shelves. A block is the number of its holder, or 0 while it is in the pool.
    constexpr int kThreads = 20;
    constexpr int kBlocksEach = 200;
    const auto pool = std::make_unique<BlockPool>();
    std::vector<int> blocks(std::size_t{kThreads} * kBlocksEach);
    std::atomic<int> takenCount = 0;

    const auto work = [&](int number, int* first) {
        std::vector<int*> held;
        for (int* block = first; block != first + kBlocksEach; ++block) {
            *block = number;
            held.push_back(block);
        }
        for (int round = 0; round < 200; ++round) {
            std::erase_if(held, [&](int* block) {
                EXPECT_EQ(*block, number);
                *block = 0;
                const bool isKept = pool->Keep(block, kSize);
                if (!isKept) {
                    *block = number;
                }
                return isKept;
            });
            for (int i = 0; i < kBlocksEach; ++i) {
                if (auto* const block = static_cast<int*>(pool->Take(kSize))) {
                    EXPECT_EQ(*block, 0);
                    *block = number;
                    held.push_back(block);
                    takenCount.fetch_add(1, std::memory_order_relaxed);
                }
            }
        }
    };
    std::vector<std::jthread> threads;
    threads.reserve(kThreads);
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back(work, thread + 1, &blocks[static_cast<std::size_t>(thread) * kBlocksEach]);
    }
    threads.clear();
    EXPECT_GT(takenCount, 0);
}

} // namespace
} // namespace quvcore::allocator::internal
