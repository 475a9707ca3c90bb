#pragma once

#include <quvcore/allocator/STLAllocator.h>

#include <memory>
#include <utility>

namespace quvml::gpu {

template <class T>
class BufferRecycler;

/// The owner behind a pointer that a `BufferRecycler` has handed out: it gives the buffer back when it is destroyed.
template <class T>
class RecycledBuffer {
public:
    /// A pointer to the same object as `buffer`. When its last copy goes, on whichever thread, the buffer returns to
    /// `recycler`, or is released if there is no recycler any more. An empty buffer gives an empty pointer.
    static T Create(std::weak_ptr<BufferRecycler<T>> recycler, T buffer)
    {
        if (!buffer) {
            return nullptr;
        }
        auto* const object = buffer.get();
        return T(quvcore::allocator::MakeShared<RecycledBuffer>(std::move(recycler), std::move(buffer)), object);
    }

    RecycledBuffer(std::weak_ptr<BufferRecycler<T>> recycler, T buffer)
        : mRecycler(std::move(recycler)), mBuffer(std::move(buffer))
    {}

    ~RecycledBuffer()
    {
        if (const auto recycler = mRecycler.lock()) {
            recycler->RecycleBuffer(std::move(mBuffer));
        }
    }

    RecycledBuffer(const RecycledBuffer&) = delete;
    RecycledBuffer& operator=(const RecycledBuffer&) = delete;

private:
    std::weak_ptr<BufferRecycler<T>> mRecycler;
    T mBuffer;
};

} // namespace quvml::gpu
