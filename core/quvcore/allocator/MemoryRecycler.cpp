#include <quvcore/allocator/MemoryRecycler.h>

#include <quvcore/allocator/internal/BlockPool.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <span>
#include <utility>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUVCORE_SANITIZED
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUVCORE_SANITIZED
#endif
#endif

namespace quvcore::allocator {
namespace {

using internal::BlockPool;

constinit BlockPool gPool;

bool IsPooled([[maybe_unused]] std::size_t bytes)
{
#ifdef QUVCORE_SANITIZED
    // A pool would hide from the sanitizer where the life of a block begins and ends.
    return false;
#else
    return bytes != 0 && bytes <= BlockPool::kLargestBlock;
#endif
}

#if defined(__ELF__) && !defined(QUVCORE_SANITIZED)
/// What all hands together may hold, their own bookkeeping included.
constexpr std::size_t kHandsBudget = std::size_t{1} << 20U;
static_assert(BlockPool::MostBytesKept() + kHandsBudget <= 10'000'000, "the header promises at most ten megabytes");

constinit std::atomic<std::size_t> gHandsBudgetLeft = kHandsBudget;

/// Takes `bytes` from the hands' budget; false when it has not as many left.
bool Spend(std::size_t bytes) noexcept
{
    std::size_t left = gHandsBudgetLeft.load(std::memory_order_relaxed);
    do {
        if (left < bytes) {
            return false;
        }
    } while (!gHandsBudgetLeft.compare_exchange_weak(left, left - bytes, std::memory_order_relaxed));
    return true;
}

void Refund(std::size_t bytes) noexcept
{
    gHandsBudgetLeft.fetch_add(bytes, std::memory_order_relaxed);
}

/// The small blocks that one thread holds for itself. Only that thread touches them, so it takes and keeps them without
/// claiming a shelf of the pool; they come from the pool and go back to it a few at a time, and all of them when the
/// hand goes. A size's stack is paid for from the budget when the thread first needs it, and until it has been, blocks
/// of that size pass between the thread and the pool one by one.
///
/// Kept to ELF platforms, where they have been measured; elsewhere blocks go to the shared shelves directly.
class Hand {
public:
    Hand() = default;
    Hand(const Hand&) = delete;
    Hand& operator=(const Hand&) = delete;

    ~Hand()
    {
        for (std::size_t sizeClass = 0; sizeClass < mStacks.size(); ++sizeClass) {
            Stack& stack = mStacks[sizeClass];
            if (stack.mCount != 0) {
                GiveBack(stack, sizeClass, stack.mCount);
            }
            if (stack.mIsPaidFor) {
                Refund(GetStackBytes(sizeClass));
            }
        }
    }

    /// Null when neither the hand nor the pool has one.
    void* Take(std::size_t bytes) noexcept
    {
        const std::size_t sizeClass = BlockPool::SizeClassOf(bytes);
        Stack& stack = mStacks[sizeClass];
        if (stack.mCount == 0) {
            if (!HasRoom(stack, sizeClass)) {
                return gPool.Take(bytes);
            }
            stack.mCount = gPool.TakeSome(bytes, std::span(stack.mBlocks).first(kMove));
        }
        return stack.mCount != 0 ? stack.mBlocks[--stack.mCount] : nullptr;
    }

    /// False when the block must go back to the system.
    bool Keep(void* block, std::size_t bytes) noexcept
    {
        const std::size_t sizeClass = BlockPool::SizeClassOf(bytes);
        Stack& stack = mStacks[sizeClass];
        if (stack.mCount == stack.mBlocks.size()) {
            GiveBack(stack, sizeClass, kMove);
        } else if (stack.mCount == 0 && !HasRoom(stack, sizeClass)) {
            return gPool.Keep(block, bytes);
        }
        stack.mBlocks[stack.mCount++] = block;
        return true;
    }

private:
    static constexpr std::size_t kDepth = 8;
    /// How many blocks go between the hand and the pool at once.
    static constexpr std::size_t kMove = kDepth / 2;
    static_assert(kDepth <= BlockPool::kMostAtOnce, "a stack goes back to the pool in one call");

    struct Stack {
        std::size_t mCount = 0;
        bool mIsPaidFor = false;
        std::array<void*, kDepth> mBlocks{};
    };

    static constexpr std::size_t GetStackBytes(std::size_t sizeClass)
    {
        return kDepth * BlockPool::BlockSizeOf(sizeClass);
    }

    /// Whether `stack` may hold blocks. Until the budget has paid for it, each call asks again.
    static bool HasRoom(Stack& stack, std::size_t sizeClass) noexcept
    {
        if (!stack.mIsPaidFor) {
            stack.mIsPaidFor = Spend(GetStackBytes(sizeClass));
        }
        return stack.mIsPaidFor;
    }

    /// Gives back the `count` oldest blocks of `stack`, to the system what the pool has no room for.
    static void GiveBack(Stack& stack, std::size_t sizeClass, std::size_t count) noexcept
    {
        const auto oldest = std::span(stack.mBlocks).first(count);
        const std::size_t kept = gPool.KeepSome(BlockPool::BlockSizeOf(sizeClass), oldest);
        std::for_each(oldest.begin() + static_cast<std::ptrdiff_t>(kept), oldest.end(),
                      [](void* block) { std::free(block); });
        std::copy(stack.mBlocks.begin() + static_cast<std::ptrdiff_t>(count),
                  stack.mBlocks.begin() + static_cast<std::ptrdiff_t>(stack.mCount), stack.mBlocks.begin());
        stack.mCount -= count;
    }

    std::array<Stack, BlockPool::kSizeClassCount> mStacks{};
};

/// This thread's hand while a `ThreadHand` holds one. It keeps the loader's default model for a shared library, as the
/// pool's thread number does.
constinit thread_local Hand* tHand = nullptr;

/// False when this thread already has a hand, or the budget or the system has no memory for another.
bool MakeHand() noexcept
{
    if (tHand != nullptr || !Spend(sizeof(Hand))) {
        return false;
    }
    tHand = new (std::nothrow) Hand;
    if (tHand == nullptr) {
        Refund(sizeof(Hand));
    }
    return tHand != nullptr;
}

void LetGoOfHand() noexcept
{
    delete std::exchange(tHand, nullptr);
    Refund(sizeof(Hand));
}

/// Null when neither this thread's hand nor the pool has one.
void* TakeSmall(std::size_t bytes) noexcept
{
    Hand* const hand = tHand;
    return hand != nullptr ? hand->Take(bytes) : gPool.Take(bytes);
}

/// False when the block must go back to the system.
bool KeepSmall(void* block, std::size_t bytes) noexcept
{
    Hand* const hand = tHand;
    return hand != nullptr ? hand->Keep(block, bytes) : gPool.Keep(block, bytes);
}
#else
bool MakeHand() noexcept
{
    return false;
}

void LetGoOfHand() noexcept {}

void* TakeSmall(std::size_t bytes) noexcept
{
    return gPool.Take(bytes);
}

bool KeepSmall(void* block, std::size_t bytes) noexcept
{
    return gPool.Keep(block, bytes);
}
#endif

} // namespace

MemoryRecycler::ThreadHand::ThreadHand() noexcept : mIsHolding(MakeHand()) {}

MemoryRecycler::ThreadHand::~ThreadHand()
{
    if (mIsHolding) {
        LetGoOfHand();
    }
}

void* MemoryRecycler::Allocate(std::size_t bytes, std::size_t& usableBytes)
{
    constexpr auto kLargestObject = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());

    usableBytes = IsPooled(bytes) ? BlockPool::RoundUp(bytes) : std::max<std::size_t>(bytes, 1);
    void* block = IsPooled(bytes) ? TakeSmall(bytes) : nullptr;
    if (block == nullptr && usableBytes <= kLargestObject) {
        block = std::malloc(usableBytes);
    }
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void MemoryRecycler::Recycle(void* block, std::size_t bytes) noexcept
{
    if (!IsPooled(bytes) || !KeepSmall(block, bytes)) {
        std::free(block);
    }
}

} // namespace quvcore::allocator
