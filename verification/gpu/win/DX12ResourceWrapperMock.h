/*
 * Lets a case script access to a resource and the copies to and from it without a device, since
 * the base class is given null for both of its arguments.
 */
#pragma once

#include <quvml/DX12ResourceWrapper.h>

#include <gmock/gmock.h>

namespace quvml::tests::gpu {

/// A resource wrapper without a resource or a heap.
class DX12ResourceWrapperMock : public quvml::gpu::DX12ResourceWrapper {
public:
    DX12ResourceWrapperMock() : DX12ResourceWrapper(nullptr, nullptr)
    {
        ON_CALL(*this, GetResource).WillByDefault([] { return Microsoft::WRL::ComPtr<ID3D12Resource>(); });
    }

    MOCK_METHOD(Microsoft::WRL::ComPtr<ID3D12Resource>, GetResource, (), (override));
    // Without a scripted action this returns a null pointer, so a case whose code reads the memory
    // has to set one.
    MOCK_METHOD(std::shared_ptr<quvcore::allocator::RecycledMemory>, CopyFromResource, (), (override));
    MOCK_METHOD(void, CopyToResource, (const std::uint8_t* data, std::size_t size), (override));
};

} // namespace quvml::tests::gpu
