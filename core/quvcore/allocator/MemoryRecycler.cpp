#include <quvcore/allocator/MemoryRecycler.h>

#include <quvcore/allocator/internal/BlockPool.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <span>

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

/// The small blocks that one thread holds for itself. Only that thread touches them, so it takes and keeps them without
/// claiming a shelf of the pool; they come from the pool and go back to it a few at a time, and all of them when the
/// thread ends.
class Hand {
public:
    Hand() = default;
    Hand(const Hand&) = delete;
    Hand& operator=(const Hand&) = delete;

    ~Hand()
    {
        for (std::size_t sizeClass = 0; sizeClass < mStacks.size(); ++sizeClass) {
            Stack& stack = mStacks[sizeClass];
            while (stack.mCount != 0) {
                GiveBack(stack, sizeClass, stack.mCount);
            }
        }
    }

    /// Null when neither the hand nor the pool has one.
    void* Take(std::size_t bytes) noexcept
    {
        Stack& stack = mStacks[BlockPool::SizeClassOf(bytes)];
        if (stack.mCount == 0) {
            stack.mCount = gPool.TakeSome(bytes, std::span(stack.mBlocks).first(kMove));
        }
        return stack.mCount != 0 ? stack.mBlocks[--stack.mCount] : nullptr;
    }

    void Keep(void* block, std::size_t bytes) noexcept
    {
        const std::size_t sizeClass = BlockPool::SizeClassOf(bytes);
        Stack& stack = mStacks[sizeClass];
        if (stack.mCount == stack.mBlocks.size()) {
            GiveBack(stack, sizeClass, kMove);
        }
        stack.mBlocks[stack.mCount++] = block;
    }

private:
    static constexpr std::size_t kDepth = 8;
    /// How many blocks go between the hand and the pool at once.
    static constexpr std::size_t kMove = kDepth / 2;

    struct Stack {
        std::size_t mCount = 0;
        std::array<void*, kDepth> mBlocks{};
    };

    /// Gives back the `count` oldest blocks of `stack`, to the system what the pool has no room for.
    static void GiveBack(Stack& stack, std::size_t sizeClass, std::size_t count) noexcept
    {
        count = std::min(count, BlockPool::kMostAtOnce);
        const auto oldest = std::span(stack.mBlocks).first(count);
        const std::size_t kept = gPool.KeepSome((sizeClass + 1) * BlockPool::kSizeStep, oldest);
        std::for_each(oldest.begin() + static_cast<std::ptrdiff_t>(kept), oldest.end(),
                      [](void* block) { std::free(block); });
        std::copy(stack.mBlocks.begin() + static_cast<std::ptrdiff_t>(count),
                  stack.mBlocks.begin() + static_cast<std::ptrdiff_t>(stack.mCount), stack.mBlocks.begin());
        stack.mCount -= count;
    }

    std::array<Stack, BlockPool::kSizeClassCount> mStacks{};
};

/// Hands need thread storage that stays in place until a thread's last destructor has run, as on ELF platforms, where
/// it lies in the thread's static block. The Windows build crashed at the ends of threads with them, so there blocks go
/// to the shared shelves directly.
#if defined(__ELF__)
constexpr bool kHasHands = true;
#else
constexpr bool kHasHands = false;
#endif

/// This thread's hand; null before its first small block, and again once the thread has begun to end.
///
/// Both are read on every small allocation. In a shared library the general model would call into the dynamic loader
/// for them each time; the initial-exec model reads them off the thread pointer, for a few words of the static block
/// that is set aside for libraries loaded later.
#if defined(__ELF__)
[[gnu::tls_model("initial-exec")]]
#endif
constinit thread_local Hand* tHand = nullptr;
#if defined(__ELF__)
[[gnu::tls_model("initial-exec")]]
#endif
constinit thread_local bool tHasLetGo = false;

/// Owns a thread's hand, and gives its blocks back when the thread ends. Blocks that the thread frees after that go
/// straight to the pool.
class HandOwner {
public:
    HandOwner() = default;
    HandOwner(const HandOwner&) = delete;
    HandOwner& operator=(const HandOwner&) = delete;

    ~HandOwner()
    {
        tHand = nullptr;
        tHasLetGo = true;
    }

    /// Null when there is no memory for one.
    static Hand* Create() noexcept
    {
        thread_local HandOwner owner;
        owner.mHand.reset(new (std::nothrow) Hand);
        return owner.mHand.get();
    }

private:
    std::unique_ptr<Hand> mHand;
};

/// Null when this thread has no hand, or no longer has one.
Hand* GetHand() noexcept
{
    if constexpr (!kHasHands) {
        return nullptr;
    }
    if (tHand == nullptr && !tHasLetGo) {
        tHand = HandOwner::Create();
    }
    return tHand;
}

} // namespace

void* MemoryRecycler::Allocate(std::size_t bytes, std::size_t& usableBytes)
{
    constexpr auto kLargestObject = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());

    usableBytes = IsPooled(bytes) ? BlockPool::RoundUp(bytes) : std::max<std::size_t>(bytes, 1);
    void* block = nullptr;
    if (IsPooled(bytes)) {
        Hand* const hand = GetHand();
        block = hand != nullptr ? hand->Take(bytes) : gPool.Take(bytes);
    }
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
    if (IsPooled(bytes)) {
        if (Hand* const hand = GetHand()) {
            hand->Keep(block, bytes);
            return;
        }
        if (gPool.Keep(block, bytes)) {
            return;
        }
    }
    std::free(block);
}

} // namespace quvcore::allocator
