#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_MSC_VER) && !defined(__clang__) && (defined(_M_X64) || defined(_M_IX86))
#include <xmmintrin.h>
#endif

namespace quvml::utility {

/// Asks the processor to begin fetching the memory of `count` objects from `objects`, so that the caller's later use of
/// it need not wait for it. Meant for memory that another thread wrote last, such as a host's request, which this
/// core's caches do not hold: fetched one after another as they are reached, each of its cache lines would stall the
/// worker in turn.
///
/// Nothing for a null pointer or no objects. Only a hint, which changes nothing else and costs next to nothing; a
/// compiler that has none makes it do nothing.
template <class T>
void Prefetch(const T* objects, std::size_t count = 1) noexcept
{
    if (objects == nullptr || count == 0) {
        return;
    }
    constexpr std::uintptr_t kCacheLine = 64;
    const auto begin = reinterpret_cast<std::uintptr_t>(objects) & ~(kCacheLine - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(objects + count);
    for (std::uintptr_t line = begin; line < end; line += kCacheLine) {
        [[maybe_unused]] const auto* const address = reinterpret_cast<const char*>(line);
#if defined(__GNUC__) || defined(__clang__)
        __builtin_prefetch(address);
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
        _mm_prefetch(address, _MM_HINT_T0);
#endif
    }
}

} // namespace quvml::utility
