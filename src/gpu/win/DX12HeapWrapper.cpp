#include "gpu/win/DX12HeapWrapper.h"

#include "gpu/win/Descriptions.h"
#include "gpu/win/LifetimeToken.h"

#include <quvcore/allocator/STLAllocator.h>
#include <quvcore/config/Exceptions.h>

#include <utility>

namespace quvml::gpu {

using Microsoft::WRL::ComPtr;
using quvcore::allocator::MakeShared;

namespace {

void CheckPlacement(HRESULT result)
{
    if (FAILED(result)) {
        throw quvcore::config::quv_exception("CreatePlacedResource failed.", result);
    }
}

template <class Interface>
void RequireInterface(const ComPtr<Interface>& pointer, const char* name)
{
    if (!pointer) {
        quvcore::config::DoThrowNullPtrException(quvcore::ToUTF8String(name));
    }
}

} // namespace

/// One filling of the heap, owned by the resources that make it up. Guarded by the heap's mutex, but never released
/// under it, since releasing the lease calls into the recycler.
struct DX12HeapWrapper::Occupancy {
    /// A placed resource doesn't hold its heap on every device, and may outlive all wrappers.
    ComPtr<ID3D12Heap> mHeap;
    UINT64 mNextOffset = 0;
    std::shared_ptr<const void> mLease;
};

std::shared_ptr<DX12HeapWrapper> DX12HeapWrapper::Create(const D3D12_HEAP_DESC& description,
                                                         ComPtr<ID3D12Device> device)
{
    RequireInterface(device, "ID3D12Device");
    ComPtr<ID3D12Heap> heap;
    if (const HRESULT result = device->CreateHeap(&description, IID_PPV_ARGS(&heap)); FAILED(result)) {
        throw quvcore::config::quv_exception("CreateHeap failed.", result);
    }
    return MakeShared<DX12HeapWrapper>(std::move(heap), std::move(device));
}

DX12HeapWrapper::DX12HeapWrapper(ComPtr<ID3D12Heap> heap, ComPtr<ID3D12Device> device)
    : mHeap(std::move(heap)), mDevice(std::move(device))
{}

DX12HeapWrapper::~DX12HeapWrapper() = default;

std::shared_ptr<DX12ResourceWrapper> DX12HeapWrapper::CreateResource(std::size_t bytes)
{
    RequireInterface(mHeap, "ID3D12Heap");
    RequireInterface(mDevice, "ID3D12Device");
    std::shared_ptr<Occupancy> occupancy;
    const std::lock_guard lock(mMutex);
    occupancy = mOccupancy.lock();
    if (!occupancy) {
        occupancy = MakeShared<Occupancy>();
        occupancy->mHeap = mHeap;
        mOccupancy = occupancy;
    }

    // Devices differ on whether a buffer may end in a last, partial step of the heap. Here it never does.
    const UINT64 wholeSteps = graphics::GetDesc(mHeap).SizeInBytes / kPlacementStep;
    CheckPlacement(bytes <= wholeSteps * kPlacementStep - occupancy->mNextOffset ? S_OK : E_INVALIDARG);

    const D3D12_RESOURCE_DESC description = DescribeBuffer(bytes);
    ComPtr<ID3D12Resource> resource;
    CheckPlacement(mDevice->CreatePlacedResource(mHeap.Get(), occupancy->mNextOffset, &description,
                                                 D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, IID_PPV_ARGS(&resource)));
    CheckPlacement(AttachLifetimeToken(*resource.Get(), occupancy));
    occupancy->mNextOffset += RoundUpToPlacementStep(bytes);
    return MakeShared<DX12ResourceWrapper>(std::move(resource), shared_from_this());
}

ComPtr<ID3D12Heap> DX12HeapWrapper::GetHeap()
{
    return mHeap;
}

void DX12HeapWrapper::HoldWhileOccupied(std::shared_ptr<const void> lease)
{
    std::shared_ptr<Occupancy> occupancy;
    const std::lock_guard lock(mMutex);
    occupancy = mOccupancy.lock();
    if (occupancy) {
        occupancy->mLease.swap(lease);
    }
}

} // namespace quvml::gpu
