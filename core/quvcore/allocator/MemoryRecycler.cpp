#include <quvcore/allocator/MemoryRecycler.h>

#include <quvcore/allocator/internal/BlockPool.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>

#if defined(__ELF__)
#include <pthread.h>
#endif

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

#if defined(__ELF__)
/// The small blocks that one thread holds for itself. Only that thread touches them, so it takes and keeps them without
/// claiming a shelf of the pool; they come from the pool and go back to it a few at a time, and all of them when the
/// thread ends.
///
/// Hands need thread storage that stays in place until a thread's last destructor has run, as on ELF platforms, where
/// it lies in the thread's static block. The Windows build crashed at the ends of threads with them, so there blocks go
/// to the shared shelves directly.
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
    static_assert(kDepth <= BlockPool::kMostAtOnce, "a stack goes back to the pool in one call");

    struct Stack {
        std::size_t mCount = 0;
        std::array<void*, kDepth> mBlocks{};
    };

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

/// This thread's hand, made at its first small block; and whether the thread goes without one, once it has let go of
/// its hand or when it could not have one.
///
/// Both keep the loader's default model for a shared library, as the pool's thread number does.
constinit thread_local Hand* tHand = nullptr;
constinit thread_local bool tIsHandless = false;

/// Gives a thread's hand back as the thread ends. Blocks that the thread frees after that go straight to the pool.
void LetGo(void* hand) noexcept
{
    tHand = nullptr;
    tIsHandless = true;
    delete static_cast<Hand*>(hand);
}

/// Null when there is no key or no memory for one.
Hand* CreateHand() noexcept
{
    // A key's destructor runs after every thread_local one, so the hand serves those to the end; and one made while
    // other keys' destructors run is still given back, as the thread goes over its keys again.
    static const std::optional<pthread_key_t> key = []() -> std::optional<pthread_key_t> {
        pthread_key_t created{};
        return pthread_key_create(&created, LetGo) == 0 ? std::optional(created) : std::nullopt;
    }();
    if (!key) {
        return nullptr;
    }
    std::unique_ptr<Hand> hand(new (std::nothrow) Hand);
    if (!hand || pthread_setspecific(*key, hand.get()) != 0) {
        return nullptr;
    }
    return hand.release();
}

/// Null when this thread goes without a hand.
Hand* GetHand() noexcept
{
    if (tHand == nullptr && !tIsHandless) {
        tHand = CreateHand();
        // A thread that cannot have one does without, rather than ask again for every block.
        tIsHandless = tHand == nullptr;
    }
    return tHand;
}

/// Null when neither this thread's hand nor the pool has one.
void* TakeSmall(std::size_t bytes) noexcept
{
    Hand* const hand = GetHand();
    return hand != nullptr ? hand->Take(bytes) : gPool.Take(bytes);
}

/// False when the block must go back to the system.
bool KeepSmall(void* block, std::size_t bytes) noexcept
{
    Hand* const hand = GetHand();
    if (hand == nullptr) {
        return gPool.Keep(block, bytes);
    }
    hand->Keep(block, bytes);
    return true;
}
#else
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
