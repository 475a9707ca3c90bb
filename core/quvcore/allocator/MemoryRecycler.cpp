#include <quvcore/allocator/MemoryRecycler.h>

#include <quvcore/allocator/internal/BlockPool.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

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

} // namespace

void* MemoryRecycler::Allocate(std::size_t bytes, std::size_t& usableBytes)
{
    constexpr auto kLargestObject = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());

    usableBytes = IsPooled(bytes) ? BlockPool::RoundUp(bytes) : std::max<std::size_t>(bytes, 1);
    void* block = IsPooled(bytes) ? gPool.Take(bytes) : nullptr;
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
    if (!IsPooled(bytes) || !gPool.Keep(block, bytes)) {
        std::free(block);
    }
}

} // namespace quvcore::allocator
