/*
 * Supplies a recycler's pool with heaps that are each large enough for one batch of tensors.
 * `Create` builds a recycler and then has it fill its pool. The heaps come from `CreateBuffer`,
 * which takes its description from the derived class: that class picks the heap type, and
 * `GetHeapSize` the size.
 */
#include "gpu/win/DX12HeapRecycler.h"

#include "gpu/win/Descriptions.h"

#include <quvcore/allocator/STLAllocator.h>
#include <quvcore/config/Exceptions.h>

#include <utility>

namespace quvml::gpu {

using Microsoft::WRL::ComPtr;
using quvcore::threads::AsyncExecutorPtr;

namespace {

template <class Recycler, class... Arguments>
std::shared_ptr<Recycler> CreateInitialized(Arguments... arguments)
{
    // The pool is filled only once the object is complete: inside a base constructor, a virtual
    // call would not reach the derived `GetHeapDesc`.
    auto recycler = quvcore::allocator::MakeShared<Recycler>(std::move(arguments)...);
    recycler->Initialize();
    return recycler;
}

} // namespace

DX12HeapRecycler::DX12HeapRecycler(AsyncExecutorPtr executor, std::size_t count, std::size_t planeSize,
                                   std::size_t tensorsPerBatch, ComPtr<ID3D12Device> device)
    : BufferRecycler(std::move(executor), count),
      mPlaneSize(planeSize),
      mTensorsPerBatch(tensorsPerBatch),
      mDevice(std::move(device))
{
    // The parameter has been moved from by now, so the member is what gets tested.
    if (!mDevice) {
        quvcore::config::DoThrowNullPtrException(quvcore::ToUTF8String("ID3D12Device"));
    }
}

std::shared_ptr<DX12HeapWrapper> DX12HeapRecycler::CreateBuffer()
{
    return DX12HeapWrapper::Create(GetHeapDesc(), mDevice);
}

UINT64 DX12HeapRecycler::GetHeapSize() const
{
    // Three tensors of 1, 1 and 99,998 bytes make a plane of 100,000. They take 1 + 1 + 2 steps,
    // 262,144 bytes; the heap gets 100,000 + 3 * 65,536 = 296,608, which has exactly those four
    // whole steps. `CreateResource` places nothing in the partial step at the end.
    return mPlaneSize + mTensorsPerBatch * kPlacementStep;
}

std::shared_ptr<DX12DefaultHeapRecycler> DX12DefaultHeapRecycler::Create(AsyncExecutorPtr executor, std::size_t count,
                                                                         std::size_t planeSize,
                                                                         std::size_t tensorsPerBatch,
                                                                         ComPtr<ID3D12Device> device)
{
    return CreateInitialized<DX12DefaultHeapRecycler>(std::move(executor), count, planeSize, tensorsPerBatch,
                                                      std::move(device));
}

D3D12_HEAP_DESC DX12DefaultHeapRecycler::GetHeapDesc() const
{
    return DescribeBufferHeap(D3D12_HEAP_TYPE_DEFAULT, GetHeapSize());
}

std::shared_ptr<DX12UploadHeapRecycler> DX12UploadHeapRecycler::Create(AsyncExecutorPtr executor, std::size_t count,
                                                                       std::size_t planeSize,
                                                                       std::size_t tensorsPerBatch,
                                                                       ComPtr<ID3D12Device> device)
{
    return CreateInitialized<DX12UploadHeapRecycler>(std::move(executor), count, planeSize, tensorsPerBatch,
                                                     std::move(device));
}

D3D12_HEAP_DESC DX12UploadHeapRecycler::GetHeapDesc() const
{
    // Buffers in an upload heap must start in the generic-read state, which is the one that
    // `CreateResource` gives them.
    return DescribeBufferHeap(D3D12_HEAP_TYPE_UPLOAD, GetHeapSize());
}

} // namespace quvml::gpu
