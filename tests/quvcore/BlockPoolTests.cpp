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
#include <cstdint>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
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

TEST(MemoryRecyclerTest, NoBlockIsEverWithTwoThreads)
{
    // Threads with hands, more than the hands' budget pays for in full, and threads without; each frees half of what
    // it allocates and passes the other half on to the next thread. A block is the number of its holder while held.
    constexpr int kThreads = 48;
    constexpr int kRounds = 300;
    constexpr std::size_t kBlocksEach = 16;
    std::mutex passedMutex;
    std::vector<std::vector<std::pair<void*, std::size_t>>> passed(kThreads);

    const auto work = [&](int number) {
        std::vector<std::pair<void*, std::size_t>> held;
        std::size_t usable = 0;
        for (int round = 0; round < kRounds; ++round) {
            for (std::size_t i = 0; i < kBlocksEach; ++i) {
                const std::size_t bytes =
                    sizeof(int) + (static_cast<std::size_t>(number + round) * 37 + i * 53) % BlockPool::kLargestBlock;
                void* const block = MemoryRecycler::Allocate(bytes, usable);
                *static_cast<int*>(block) = number;
                held.emplace_back(block, bytes);
            }
            std::this_thread::yield();
            {
                const std::lock_guard lock(passedMutex);
                held.insert(held.end(), passed[number].begin(), passed[number].end());
                passed[number].clear();
            }
            for (std::size_t i = 0; i < held.size(); ++i) {
                auto [block, bytes] = held[i];
                EXPECT_EQ(*static_cast<int*>(block), number);
                if (i % 2 == 0) {
                    *static_cast<int*>(block) = 0;
                    MemoryRecycler::Recycle(block, bytes);
                } else {
                    const int next = (number + 1) % kThreads;
                    *static_cast<int*>(block) = next;
                    const std::lock_guard lock(passedMutex);
                    passed[next].emplace_back(block, bytes);
                }
            }
            held.clear();
        }
    };
    std::vector<std::jthread> threads;
    threads.reserve(kThreads);
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&work, thread] {
            if (thread % 3 == 0) {
                work(thread);
            } else {
                const MemoryRecycler::ThreadHand hand;
                work(thread);
            }
        });
    }
    threads.clear();
    for (auto& blocks : passed) {
        for (const auto& [block, bytes] : blocks) {
            MemoryRecycler::Recycle(block, bytes);
        }
    }
}

#if defined(__GLIBC__)
constexpr std::size_t kBlocksPerSize = 8;

/// Takes a few blocks of every pooled size, and gives them back.
void TakeAndGiveBack()
{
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
}

std::size_t AllocatedBytes()
{
    return mallinfo2().uordblks;
}

TEST(MemoryRecyclerTest, ThreadsThatEndGiveTheirBlocksBack)
{
    // Blocks that stayed with ended threads would add up to several times what the recycler keeps.
    constexpr int kThreads = 2'000;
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
    // A thread's first block may come in the last round of key destructors, after which no destructor runs again.
    static pthread_key_t lastRound{};
    ASSERT_EQ(pthread_key_create(&lastRound,
                                 [](void* value) {
                                     const auto round = reinterpret_cast<std::uintptr_t>(value);
                                     if (round < PTHREAD_DESTRUCTOR_ITERATIONS) {
                                         pthread_setspecific(lastRound, reinterpret_cast<void*>(round + 1));
                                     } else {
                                         TakeAndGiveBack();
                                     }
                                 }),
              0);
    std::vector<std::pair<const char*, void (*)()>> uses{
        {"in its body", TakeAndGiveBack},
        {"in its body, with a hand",
         [] {
             const MemoryRecycler::ThreadHand hand;
             TakeAndGiveBack();
         }},
        {"with a hand, and as its thread-local objects go",
         [] {
             thread_local FreedLast freedLast;
             std::size_t usable = 0;
             for (void*& block : freedLast.mBlocks) {
                 block = MemoryRecycler::Allocate(kSize, usable);
             }
             const MemoryRecycler::ThreadHand hand;
             TakeAndGiveBack();
         }},
    };
#if !defined(__SANITIZE_THREAD__)
    // ThreadSanitizer ends its record of a thread in that round, and then fails its allocations. With no pool under it,
    // the case would not reach the recycler's own code anyway.
    uses.emplace_back("in the last round of key destructors",
                      [] { pthread_setspecific(lastRound, reinterpret_cast<void*>(1)); });
#endif
    for (const auto& [name, use] : uses) {
        const std::size_t before = AllocatedBytes();
        for (int thread = 0; thread < kThreads; ++thread) {
            std::jthread(use).join();
        }
        EXPECT_LT(AllocatedBytes(), before + kLimit) << name;
    }
    pthread_key_delete(lastRound);
}

TEST(MemoryRecyclerTest, LiveThreadsKeepABoundedAmount)
{
    // What the recycler promises at most, and room for the threads' own bookkeeping.
    constexpr int kThreads = 1'000;
    constexpr std::size_t kLimit = 12U << 20U;

    for (const bool hasHand : {false, true}) {
        // One at a time, so that the pool alone could serve them all with the same few blocks.
        std::mutex oneAtATime;
        std::latch allHaveWorked(kThreads);
        std::latch mayEnd(1);
        const auto work = [&] {
            {
                const std::lock_guard lock(oneAtATime);
                TakeAndGiveBack();
            }
            allHaveWorked.count_down();
            mayEnd.wait();
        };
        const std::size_t before = AllocatedBytes();
        std::vector<std::jthread> threads;
        threads.reserve(kThreads);
        for (int thread = 0; thread < kThreads; ++thread) {
            threads.emplace_back([&work, hasHand] {
                if (hasHand) {
                    const MemoryRecycler::ThreadHand hand;
                    work();
                } else {
                    work();
                }
            });
        }
        allHaveWorked.wait();
        EXPECT_LT(AllocatedBytes(), before + kLimit) << (hasHand ? "with hands" : "without");
        mayEnd.count_down();
    }
}
#endif

} // namespace
} // namespace quvcore::allocator::internal
