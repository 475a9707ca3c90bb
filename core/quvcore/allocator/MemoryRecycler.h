#pragma once

#include <quvcore/config/Export.h>

#include <cstddef>

namespace quvcore::allocator {

/// The source of all memory that crosses library boundaries. Any thread may allocate, and any other give back.
/// At most ten megabytes of small blocks are kept for reuse, however many threads there are; the rest goes back to the
/// system.
class QUVCORE_API MemoryRecycler {
public:
    /// While one lives, its thread holds a few small blocks of each size for itself, on Linux: it takes and gives them
    /// back without claiming anything shared, and returns them to the shared pool when the hand goes. Hands come only
    /// from these, since only a thread's own code knows where its life ends; blocks freed after the hand has gone, by
    /// thread-local destructors say, go to the shared pool. Hands together hold no more than a fixed budget: a hand
    /// that the budget cannot pay for passes blocks through, as a thread without one does. One made while its thread
    /// already has a hand does nothing; so does any elsewhere, and under a sanitizer.
    class QUVCORE_API ThreadHand {
    public:
        ThreadHand() noexcept;
        ~ThreadHand();
        ThreadHand(const ThreadHand&) = delete;
        ThreadHand& operator=(const ThreadHand&) = delete;

    private:
        bool mIsHolding = false;
    };

    /// An uninitialised block of at least `bytes`, aligned for any fundamental type; `usableBytes` receives its size.
    /// Never null: throws `std::bad_alloc`.
    [[nodiscard]] static void* Allocate(std::size_t bytes, std::size_t& usableBytes);

    /// Takes back a block; `bytes` is the size that was asked for.
    static void Recycle(void* block, std::size_t bytes) noexcept;
};

} // namespace quvcore::allocator
