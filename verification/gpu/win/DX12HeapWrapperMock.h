#pragma once

#include "gpu/win/DX12HeapWrapper.h"
#include "verification/gpu/win/DX12ResourceWrapperMock.h"

#include <quvcore/allocator/STLAllocator.h>

#include <gmock/gmock.h>

namespace quvml::tests::gpu {

/// A heap wrapper without a heap or a device. By default, each resource is a new plain double.
class DX12HeapWrapperMock : public quvml::gpu::DX12HeapWrapper {
public:
    DX12HeapWrapperMock() : DX12HeapWrapper(nullptr, nullptr)
    {
        ON_CALL(*this, CreateResource).WillByDefault([] {
            return quvcore::allocator::MakeShared<DX12ResourceWrapperMock>();
        });
    }

    MOCK_METHOD(std::shared_ptr<quvml::gpu::DX12ResourceWrapper>, CreateResource, (std::size_t bytes), (override));
    MOCK_METHOD(Microsoft::WRL::ComPtr<ID3D12Heap>, GetHeap, (), (override));
};

} // namespace quvml::tests::gpu
