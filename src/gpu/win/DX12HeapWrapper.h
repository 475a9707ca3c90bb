#pragma once

#include <quvml/DX12ResourceWrapper.h>
#include <quvml/graphics/Direct3D12.h>

#include <cstddef>
#include <memory>
#include <mutex>

namespace quvml::gpu {

/// A Direct3D 12 heap in which buffers are placed one after another, at steps of 64 KiB.
///
/// Its space becomes free all at once, when the last resource placed in it is gone. A resource lives as long as any COM
/// reference to it, with or without its wrapper, so no bytes that somebody can still reach are placed over.
///
/// It must be owned by a shared pointer. Any thread.
class DX12HeapWrapper : public std::enable_shared_from_this<DX12HeapWrapper> {
public:
    /// Throws a `quv_exception` with the device's code when the device refuses the heap, and with `eNullPointer` when
    /// there is no device.
    static std::shared_ptr<DX12HeapWrapper> Create(const D3D12_HEAP_DESC& description,
                                                   Microsoft::WRL::ComPtr<ID3D12Device> device);

    /// Either may be empty, for a double that places nothing itself.
    DX12HeapWrapper(Microsoft::WRL::ComPtr<ID3D12Heap> heap, Microsoft::WRL::ComPtr<ID3D12Device> device);
    virtual ~DX12HeapWrapper();

    /// Places a buffer of exactly `bytes`; its wrapper keeps this one alive. Throws a `quv_exception` when the rest of
    /// the heap is too small or the device refuses, and then takes no space; with `eNullPointer` when the wrapper has
    /// no heap or no device.
    virtual std::shared_ptr<DX12ResourceWrapper> CreateResource(std::size_t bytes);

    virtual Microsoft::WRL::ComPtr<ID3D12Heap> GetHeap();

    /// Holds `lease`, in place of any earlier one, until the heap is empty. It is released only after the space has
    /// become free, so whoever gets the heap next finds all of it.
    void HoldWhileOccupied(std::shared_ptr<const void> lease);

private:
    struct Occupancy;

    const Microsoft::WRL::ComPtr<ID3D12Heap> mHeap;
    const Microsoft::WRL::ComPtr<ID3D12Device> mDevice;
    /// Guards `mOccupancy`, and the next offset and the lease of the occupancy that it points to. Held across a
    /// placement, so the device's calls run under it, with the locks that the device takes; allocation too. No
    /// occupancy, and so no lease, is released under it: releasing the lease calls into the recycler.
    std::mutex mMutex;
    std::weak_ptr<Occupancy> mOccupancy;
};

} // namespace quvml::gpu
