#include <quvcore/allocator/MemoryRecycler.h>
#include <quvcore/allocator/internal/BlockPool.h>

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#include <pthread.h>
#endif

#include <algorithm>
#include <array>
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

TEST(BlockPoolTest, TakesAndKeepsUpToABundleAtOnce)
{
    const auto pool = std::make_unique<BlockPool>();
    std::vector<char> memory(BlockPool::kMostAtOnce + 8);
    std::vector<void*> blocks;
    for (char& byte : memory) {
        blocks.push_back(&byte);
    }
    ASSERT_EQ(pool->KeepSome(kSize, blocks), BlockPool::kMostAtOnce);
    EXPECT_EQ(pool->KeepSome(kSize, std::span(blocks).last(8)), 8U);

    // Each block comes back once.
    std::vector<void*> taken(blocks.size() + 1);
    const std::size_t first = pool->TakeSome(kSize, taken);
    EXPECT_EQ(first, BlockPool::kMostAtOnce);
    EXPECT_EQ(pool->TakeSome(kSize, std::span(taken).subspan(first)), 8U);
    EXPECT_EQ(pool->TakeSome(kSize, taken), 0U);
    taken.pop_back();
    std::ranges::sort(taken);
    EXPECT_EQ(taken, blocks);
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

#if defined(__GLIBC__)
TEST(MemoryRecyclerTest, ThreadsThatEndGiveTheirBlocksBack)
{
    // Each thread frees a few blocks of every pooled size, and a few more as its thread_local objects go; every other
    // thread frees its blocks only when a key's destructor runs, after those. Blocks that stayed with ended threads
    // would add up to several times what the pool keeps.
    constexpr int kThreads = 2'000;
    constexpr std::size_t kBlocksPerSize = 8;
    constexpr std::size_t kLimit = 24U << 20U;

    struct FreedLast {
        std::array<void*, 4> mBlocks{};
        ~FreedLast()
        {
            for (void* const block : mBlocks) {
                MemoryRecycler::Recycle(block, kSize);
            }
        }
    };
    static const auto freeSome = [] {
        std::vector<std::pair<void*, std::size_t>> blocks;
        std::size_t usable = 0;
        for (std::size_t bytes = 1; bytes <= BlockPool::kLargestBlock; bytes += BlockPool::kSizeStep) {
            for (std::size_t i = 0; i < kBlocksPerSize; ++i) {
                blocks.emplace_back(MemoryRecycler::Allocate(bytes, usable), bytes);
            }
        }
        for (const auto& [block, bytes] : blocks) {
            MemoryRecycler::Recycle(block, bytes);
        }
    };
    pthread_key_t atEnd{};
    ASSERT_EQ(pthread_key_create(&atEnd, [](void*) { freeSome(); }), 0);

    const std::size_t before = mallinfo2().uordblks;
    for (int thread = 0; thread < kThreads; ++thread) {
        std::jthread([&atEnd, thread] {
            if (thread % 2 == 0) {
                thread_local FreedLast freedLast;
                std::size_t usable = 0;
                for (void*& block : freedLast.mBlocks) {
                    block = MemoryRecycler::Allocate(kSize, usable);
                }
                freeSome();
            } else {
                pthread_setspecific(atEnd, &atEnd);
            }
        }).join();
    }
    EXPECT_LT(mallinfo2().uordblks, before + kLimit);
    pthread_key_delete(atEnd);
}
#endif

} // namespace
} // namespace quvcore::allocator::internal
