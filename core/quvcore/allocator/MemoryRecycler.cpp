#include <quvcore/allocator/MemoryRecycler.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

namespace quvcore::allocator {

void* MemoryRecycler::Allocate(std::size_t bytes, std::size_t& usableBytes)
{
    constexpr auto kLargestObject = static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max());

    usableBytes = std::max<std::size_t>(bytes, 1);
    void* const block = usableBytes <= kLargestObject ? std::malloc(usableBytes) : nullptr;
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void MemoryRecycler::Recycle(void* block, std::size_t /*bytes*/) noexcept
{
    std::free(block);
}

} // namespace quvcore::allocator
