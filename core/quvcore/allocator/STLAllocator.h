#pragma once

#include <quvcore/allocator/MemoryRecycler.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quvcore::allocator {

/// A standard allocator, without state, over `MemoryRecycler`.
// NOLINTBEGIN(readability-identifier-naming, bugprone-sizeof-expression)
template <class T>
struct STLAllocator {
    using value_type = T;

    STLAllocator() = default;

    template <class U>
    STLAllocator(const STLAllocator<U>& /*other*/) noexcept
    {}

    [[nodiscard]] T* allocate(std::size_t count)
    {
        static_assert(alignof(T) <= alignof(std::max_align_t), "the recycler does not align beyond std::max_align_t");
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        std::size_t usableBytes = 0;
        return static_cast<T*>(MemoryRecycler::Allocate(count * sizeof(T), usableBytes));
    }

    void deallocate(T* block, std::size_t count) noexcept
    {
        MemoryRecycler::Recycle(static_cast<void*>(block), count * sizeof(T));
    }

    template <class U>
    bool operator==(const STLAllocator<U>& /*other*/) const noexcept
    {
        return true;
    }
};
// NOLINTEND(readability-identifier-naming, bugprone-sizeof-expression)

template <class T>
using Vector = std::vector<T, STLAllocator<T>>;

template <class T>
using Deque = std::deque<T, STLAllocator<T>>;

template <class Key, class Value>
using Map = std::map<Key, Value, std::less<Key>, STLAllocator<std::pair<const Key, Value>>>;

template <class Key, class Value>
using HashMap =
    std::unordered_map<Key, Value, std::hash<Key>, std::equal_to<Key>, STLAllocator<std::pair<const Key, Value>>>;

/// The number of buckets that our hash maps start with.
inline constexpr std::size_t kInitialBucketCount = 8;

/// `std::make_shared` over the recycler: the object and its counts share one block.
template <class T, class... Args>
std::shared_ptr<T> MakeShared(Args&&... args)
{
    return std::allocate_shared<T>(STLAllocator<T>(), std::forward<Args>(args)...);
}

} // namespace quvcore::allocator
