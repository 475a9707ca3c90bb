#pragma once

#include <quvcore/allocator/RecycledMemory.h>
#include <quvml/Export.h>
#include <quvml/graphics/Direct3D12.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quvml::gpu {

class DX12HeapWrapper;

/// A Direct3D 12 buffer, and copies between it and host memory.
///
/// Both copies map the buffer, so they throw a `quv_exception` with the device's code unless its heap is one that the
/// CPU can reach. They take no lock and wait for no GPU work.
class QUVML_API DX12ResourceWrapper {
public:
    /// `heap` is only kept alive. For a resource that the host has made itself it is null, and a host that has
    /// placed the resource keeps its own heap alive.
    DX12ResourceWrapper(Microsoft::WRL::ComPtr<ID3D12Resource> resource, std::shared_ptr<DX12HeapWrapper> heap);
    virtual ~DX12ResourceWrapper();

    DX12ResourceWrapper(const DX12ResourceWrapper&) = delete;
    DX12ResourceWrapper& operator=(const DX12ResourceWrapper&) = delete;

    virtual Microsoft::WRL::ComPtr<ID3D12Resource> GetResource();

    /// A new block with all of the buffer's bytes.
    virtual std::shared_ptr<quvcore::allocator::RecycledMemory> CopyFromResource();

    /// Writes `size` bytes to the start of the buffer. If that is more than its width, throws a `quv_exception` with
    /// `eInvalidArgument` and writes nothing.
    virtual void CopyToResource(const std::uint8_t* data, std::size_t size);

    std::shared_ptr<DX12HeapWrapper> GetHeap() const;

private:
    Microsoft::WRL::ComPtr<ID3D12Resource> mResource;
    std::shared_ptr<DX12HeapWrapper> mHeap;
};

} // namespace quvml::gpu
