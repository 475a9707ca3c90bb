#pragma once

#include "gpu/BufferRecycler.h"
#include "gpu/win/DX12HeapWrapper.h"

#include <quvcore/threads/AsyncExecutor.h>
#include <quvml/graphics/Direct3D12.h>

#include <cstddef>
#include <memory>

namespace quvml::gpu {

/// A pool of heaps, each of which holds one batch: `tensorsPerBatch` buffers of `planeSize` bytes in all. A derived
/// class says what kind of heap. One that the device refuses fails `Initialize`, or the request that needed it. An
/// empty device is refused at construction with a `quv_exception` carrying `eNullPointer`.
class DX12HeapRecycler : public BufferRecycler<std::shared_ptr<DX12HeapWrapper>> {
public:
    DX12HeapRecycler(quvcore::threads::AsyncExecutorPtr executor, std::size_t count, std::size_t planeSize,
                     std::size_t tensorsPerBatch, Microsoft::WRL::ComPtr<ID3D12Device> device);

protected:
    std::shared_ptr<DX12HeapWrapper> CreateBuffer() override;
    void PrepareBufferForRecycling(const std::shared_ptr<DX12HeapWrapper>& /*heap*/) override {}
    void PrepareBufferForUse(const std::shared_ptr<DX12HeapWrapper>& /*heap*/) override {}

    virtual D3D12_HEAP_DESC GetHeapDesc() const = 0;

    /// The plane, and for each tensor the most that rounding up its size can cost.
    UINT64 GetHeapSize() const;

private:
    const std::size_t mPlaneSize;
    const std::size_t mTensorsPerBatch;
    const Microsoft::WRL::ComPtr<ID3D12Device> mDevice;
};

/// Pools heaps in the GPU's own memory, which the CPU can't map.
class DX12DefaultHeapRecycler : public DX12HeapRecycler {
public:
    /// A recycler whose pool is full.
    static std::shared_ptr<DX12DefaultHeapRecycler> Create(quvcore::threads::AsyncExecutorPtr executor,
                                                           std::size_t count, std::size_t planeSize,
                                                           std::size_t tensorsPerBatch,
                                                           Microsoft::WRL::ComPtr<ID3D12Device> device);

    using DX12HeapRecycler::DX12HeapRecycler;

protected:
    D3D12_HEAP_DESC GetHeapDesc() const override;
};

/// Pools heaps that the CPU writes and the GPU reads.
class DX12UploadHeapRecycler : public DX12HeapRecycler {
public:
    /// A recycler whose pool is full.
    static std::shared_ptr<DX12UploadHeapRecycler> Create(quvcore::threads::AsyncExecutorPtr executor,
                                                          std::size_t count, std::size_t planeSize,
                                                          std::size_t tensorsPerBatch,
                                                          Microsoft::WRL::ComPtr<ID3D12Device> device);

    using DX12HeapRecycler::DX12HeapRecycler;

protected:
    D3D12_HEAP_DESC GetHeapDesc() const override;
};

} // namespace quvml::gpu
