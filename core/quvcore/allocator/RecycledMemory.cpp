#include <quvcore/allocator/RecycledMemory.h>

#include <quvcore/allocator/STLAllocator.h>

#include <utility>

namespace quvcore::allocator {

std::shared_ptr<RecycledMemory> RecycledMemory::Create(std::size_t size)
{
    return MakeShared<RecycledMemory>(size);
}

RecycledMemory::RecycledMemory(std::size_t size) : mSize(size), mOwnsBytes(size != 0)
{
    if (mOwnsBytes) {
        mData = STLAllocator<unsigned char>().allocate(size);
    }
}

RecycledMemory::~RecycledMemory()
{
    RecycleOwnBytes();
}

void RecycledMemory::AttachToExternalBuffer(std::shared_ptr<const void> owner, const void* data,
                                            std::size_t size) noexcept
{
    RecycleOwnBytes();
    mData = static_cast<unsigned char*>(const_cast<void*>(data));
    mSize = size;
    mExternalOwner = std::move(owner);
}

void RecycledMemory::RecycleOwnBytes() noexcept
{
    if (std::exchange(mOwnsBytes, false)) {
        MemoryRecycler::Recycle(mData, mSize);
    }
}

} // namespace quvcore::allocator
