#pragma once

#include <quvcore/config/Export.h>

#include <cstddef>
#include <memory>

namespace quvcore::allocator {

/// A block of host memory: its own bytes from `MemoryRecycler`, or a view of somebody else's.
///
/// It is shared through `std::shared_ptr` and does no locking: fill or attach it before handing it on.
class QUVCORE_API RecycledMemory {
public:
    /// `size` uninitialised bytes, aligned for any element type. Throws `std::bad_alloc`.
    static std::shared_ptr<RecycledMemory> Create(std::size_t size);

    explicit RecycledMemory(std::size_t size);
    ~RecycledMemory();

    RecycledMemory(const RecycledMemory&) = delete;
    RecycledMemory& operator=(const RecycledMemory&) = delete;

    /// Gives up the present bytes and views `size` bytes at `data` instead, without copying them. `owner` is kept
    /// alive with the view; it may be empty if the bytes outlive the block. Do not write to bytes that are constant.
    void AttachToExternalBuffer(std::shared_ptr<const void> owner, const void* data, std::size_t size) noexcept;

    /// Null for a block without storage.
    unsigned char* Buffer() noexcept { return mData; }
    const unsigned char* Buffer() const noexcept { return mData; }

    std::size_t Size() const noexcept { return mSize; }

private:
    void RecycleOwnBytes() noexcept;

    unsigned char* mData = nullptr;
    std::size_t mSize = 0;
    bool mOwnsBytes = false;
    std::shared_ptr<const void> mExternalOwner;
};

} // namespace quvcore::allocator
