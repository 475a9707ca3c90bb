#pragma once

#include <quvcore/config/Export.h>

#include <cstddef>

namespace quvcore::allocator {

/// The source of all memory that crosses library boundaries. Any thread may allocate, and any other give back.
/// A few megabytes of small blocks are kept for reuse; the rest goes back to the system.
class QUVCORE_API MemoryRecycler {
public:
    /// An uninitialised block of at least `bytes`, aligned for any fundamental type; `usableBytes` receives its size.
    /// Never null: throws `std::bad_alloc`.
    [[nodiscard]] static void* Allocate(std::size_t bytes, std::size_t& usableBytes);

    /// Takes back a block; `bytes` is the size that was asked for.
    static void Recycle(void* block, std::size_t bytes) noexcept;
};

} // namespace quvcore::allocator
