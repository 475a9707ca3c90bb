/*
 * Plays Direct3D 12 in host memory, far enough to create devices, queues, heaps and buffers and to
 * map upload buffers; no GPU work is run. D3D12CreateDevice makes the device, whose creation calls
 * ask the script first and then, for heaps and buffers, go through MakeHeap and MakeBuffer, which
 * check the arguments before they build anything. A heap reserves pages that its buffers refer to,
 * and who owns those pages depends on how the buffer was created.
 */
#include <quvml/graphics/Direct3D12.h>

#include "SoftwareObject.h"

#include <sys/mman.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace quvml::graphics {
namespace software {
namespace {

using Microsoft::WRL::ComPtr;

// 4 * 2^20 = 4194304 bytes, the one alignment that a heap may ask for beside the default.
constexpr UINT64 kMultisampleAlignment = UINT64{4} << 20;

// Gives the device, queue, heap and buffer classes one shared store for private data.
template <typename Interface, typename... Bases>
class Direct3DObject : public SoftwareObject<Interface, Bases..., ID3D12Object> {
public:
    // Takes a reference of its own to `data`, so the data live until they are replaced under the
    // same key or this object goes. Null is stored as an empty entry.
    HRESULT SetPrivateDataInterface(REFGUID key, const IUnknown* data) final
    {
        if (const HRESULT scripted = ScriptedResult(Call::kSetPrivateData, S_OK); FAILED(scripted)) {
            return scripted;
        }
        // Declared before the lock: releasing what it replaces runs the caller's code.
        ComPtr<IUnknown> held(const_cast<IUnknown*>(data));
        const std::lock_guard lock(mMutex);
        // A key occurs at most once: the search and the insertion happen under one lock, so two
        // threads can't both add it.
        const auto entry =
            std::ranges::find_if(mEntries, [&](const Entry& each) { return IsEqualIID(each.mKey, key); });
        if (entry == mEntries.end()) {
            mEntries.push_back({key, std::move(held)});
        } else {
            std::swap(entry->mData, held);
        }
        return S_OK;
    }

private:
    struct Entry {
        GUID mKey;
        ComPtr<IUnknown> mData;
    };

    /// Guards `mEntries`. Held only to find and store an entry, which allocates; the data that an entry replaces is
    /// released after it. No other lock is taken under it, and the script's is taken before it.
    std::mutex mMutex;
    std::vector<Entry> mEntries;
};

class CommandQueue final : public Direct3DObject<ID3D12CommandQueue> {};

/// Zeroed memory that costs nothing until it is written; empty when the system has no such range to give.
std::shared_ptr<std::byte> ReservePages(std::size_t size)
{
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure with MAP_FAILED, which is not null, so a plain null test would miss it.
    if (pages == MAP_FAILED) {
        return nullptr;
    }
    // The deleter carries the size because munmap needs the length again. The last owner, heap or
    // buffer, unmaps the range.
    return {static_cast<std::byte*>(pages), [size](std::byte* reserved) { munmap(reserved, size); }};
}

class Heap final : public Direct3DObject<ID3D12Heap> {
public:
    Heap(const D3D12_HEAP_DESC& description, std::shared_ptr<std::byte> bytes)
        : mDescription(description), mBytes(std::move(bytes))
    {}

    D3D12_HEAP_DESC GetDesc() override { return mDescription; }
    const std::shared_ptr<std::byte>& Bytes() const { return mBytes; }

private:
    const D3D12_HEAP_DESC mDescription;
    const std::shared_ptr<std::byte> mBytes;
};

enum class Placement { kPlaced, kCommitted };

// A view of `mOffset` and onward in a heap's pages. A placed buffer only watches the pages, so it
// can't be mapped once its heap is gone. A committed buffer has no heap that the caller could
// hold, so it owns the pages itself.
class Buffer final : public Direct3DObject<ID3D12Resource> {
public:
    Buffer(const D3D12_RESOURCE_DESC& description, Heap& heap, UINT64 offset, Placement placement)
        : mDescription(description),
          mHeapType(heap.GetDesc().Properties.Type),
          mHeapBytes(heap.Bytes()),
          mOwnBytes(placement == Placement::kCommitted ? heap.Bytes() : nullptr),
          mOffset(offset)
    {}

    D3D12_RESOURCE_DESC GetDesc() override { return mDescription; }

    HRESULT Map(UINT subresource, const D3D12_RANGE* /*readRange*/, void** data) override
    {
        if (const HRESULT scripted = ScriptedResult(Call::kMap, S_OK); FAILED(scripted)) {
            return scripted;
        }
        // The lock tells whether the pages still exist and holds them during this call only. The
        // pointer handed out owns nothing: it is valid while the heap, or the committed buffer,
        // lives.
        const std::shared_ptr<std::byte> bytes = mHeapBytes.lock();
        if (subresource != 0 || mHeapType != D3D12_HEAP_TYPE_UPLOAD || !bytes) {
            return E_INVALIDARG;
        }
        // A null `data` still gets the checks above, but no address. MakeBuffer has already made
        // sure that the offset lies within the heap.
        if (data != nullptr) {
            *data = bytes.get() + mOffset;
        }
        return S_OK;
    }

    // Nothing to write back: Map hands out the pages themselves, not a copy, and keeps no count.
    void Unmap(UINT /*subresource*/, const D3D12_RANGE* /*writtenRange*/) override {}

private:
    const D3D12_RESOURCE_DESC mDescription;
    const D3D12_HEAP_TYPE mHeapType;
    const std::weak_ptr<std::byte> mHeapBytes;
    // Never read. It is there to keep a committed buffer's pages alive, and with them what
    // `mHeapBytes` watches.
    const std::shared_ptr<std::byte> mOwnBytes;
    const UINT64 mOffset;
};

// Works on its own copy of the description, so the defaults filled in here are what the heap's
// GetDesc reports, while the caller's structure stays as it was.
HRESULT MakeHeap(D3D12_HEAP_DESC description, REFIID id, void** result)
{
    D3D12_HEAP_PROPERTIES& properties = description.Properties;
    // A mask of 0 stands for the first node, which is bit 0, so it becomes 1.
    properties.CreationNodeMask = std::max(properties.CreationNodeMask, 1U);
    properties.VisibleNodeMask = std::max(properties.VisibleNodeMask, 1U);
    if (description.Alignment == 0) {
        description.Alignment = D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT;
    }
    const bool hasKnownType = properties.Type == D3D12_HEAP_TYPE_DEFAULT || properties.Type == D3D12_HEAP_TYPE_UPLOAD;
    const bool hasKnownAlignment = description.Alignment == D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT ||
                                   description.Alignment == kMultisampleAlignment;
    // Comes before the reservation, because mmap refuses a length of 0 and that would be reported
    // as E_OUTOFMEMORY instead of a bad argument.
    if (description.SizeInBytes == 0 || !hasKnownType || !hasKnownAlignment) {
        return E_INVALIDARG;
    }
    std::shared_ptr<std::byte> bytes = ReservePages(description.SizeInBytes);
    return bytes ? Create<Heap>(id, result, description, std::move(bytes)) : E_OUTOFMEMORY;
}

// `heap` must be null or an object that MakeHeap made: the cast at the end relies on it to reach
// the pages.
HRESULT MakeBuffer(Placement placement, ID3D12Heap* heap, UINT64 offset, const D3D12_RESOURCE_DESC& description,
                   D3D12_RESOURCE_STATES initialState, REFIID id, void** result)
{
    if (heap == nullptr) {
        return E_INVALIDARG;
    }
    const D3D12_HEAP_DESC space = heap->GetDesc();
    const bool isBuffer = description.Dimension == D3D12_RESOURCE_DIMENSION_BUFFER && description.Height == 1 &&
                          description.DepthOrArraySize == 1 && description.MipLevels == 1 &&
                          description.Format == DXGI_FORMAT_UNKNOWN && description.SampleDesc.Count == 1 &&
                          description.Layout == D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    // Subtracts instead of adding, so that a huge offset or width can't wrap around; the first
    // comparison keeps the subtraction from wrapping. In a heap of 131072 bytes, offset 65536
    // leaves 65536: a width of 65536 fits and 65537 does not.
    const bool fits = offset <= space.SizeInBytes && description.Width <= space.SizeInBytes - offset;
    // A buffer in an upload heap has to start in the generic read state; in a default heap any
    // initial state passes.
    const bool hasAllowedState =
        space.Properties.Type != D3D12_HEAP_TYPE_UPLOAD || initialState == D3D12_RESOURCE_STATE_GENERIC_READ;
    if (!isBuffer || !fits || !hasAllowedState) {
        return E_INVALIDARG;
    }
    return Create<Buffer>(id, result, description, static_cast<Heap&>(*heap), offset, placement);
}

class Device final : public Direct3DObject<ID3D12Device2, ID3D12Device> {
public:
    HRESULT CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* /*description*/, REFIID id, void** result) override
    {
        const HRESULT scripted = BeginCreation(Call::kCreateCommandQueue, result);
        return FAILED(scripted) ? scripted : Create<CommandQueue>(id, result);
    }

    HRESULT CreateHeap(const D3D12_HEAP_DESC* description, REFIID id, void** result) override
    {
        const HRESULT scripted = BeginCreation(Call::kCreateHeap, result);
        return FAILED(scripted) ? scripted : MakeHeap(*description, id, result);
    }

    HRESULT CreatePlacedResource(ID3D12Heap* heap, UINT64 offset, const D3D12_RESOURCE_DESC* description,
                                 D3D12_RESOURCE_STATES initialState, const D3D12_CLEAR_VALUE* /*clearValue*/, REFIID id,
                                 void** result) override
    {
        const HRESULT scripted = BeginCreation(Call::kCreatePlacedResource, result);
        return FAILED(scripted) ? scripted
                                : MakeBuffer(Placement::kPlaced, heap, offset, *description, initialState, id, result);
    }

    HRESULT CreateCommittedResource(const D3D12_HEAP_PROPERTIES* heapProperties, D3D12_HEAP_FLAGS heapFlags,
                                    const D3D12_RESOURCE_DESC* description, D3D12_RESOURCE_STATES initialState,
                                    const D3D12_CLEAR_VALUE* /*clearValue*/, REFIID id, void** result) override
    {
        if (const HRESULT scripted = BeginCreation(Call::kCreateCommittedResource, result); FAILED(scripted)) {
            return scripted;
        }
        // This reference goes when the function returns, and the heap with it. The buffer has
        // taken shared ownership of the pages by then.
        ComPtr<ID3D12Heap> heap;
        // The heap is exactly as large as the buffer, which starts at offset 0. The alignment of 0
        // lets MakeHeap choose the default, and a width of 0 is refused there as an empty heap.
        const HRESULT made = MakeHeap({description->Width, *heapProperties, 0, heapFlags}, IID_PPV_ARGS(&heap));
        return FAILED(made) ? made
                            : MakeBuffer(Placement::kCommitted, heap.Get(), 0, *description, initialState, id, result);
    }
};

} // namespace
} // namespace software

HRESULT D3D12CreateDevice(IUnknown* /*adapter*/, D3D_FEATURE_LEVEL minimumLevel, REFIID id, void** result)
{
    using namespace software;
    if (const HRESULT scripted = BeginCreation(Call::kCreateDevice, result); FAILED(scripted)) {
        return scripted;
    }
    // Level 12_0 and lower are accepted, 12_1 is not. This precedes the null test below, so a mere
    // query gets the same refusal.
    if (minimumLevel > D3D_FEATURE_LEVEL_12_0) {
        return DXGI_ERROR_UNSUPPORTED;
    }
    // Without a place for the result, the caller only asks whether creation would work: S_FALSE
    // says yes, and no device is made.
    if (result == nullptr) {
        return Device::Implements(id) ? S_FALSE : E_NOINTERFACE;
    }
    return Create<Device>(id, result);
}

} // namespace quvml::graphics
