#pragma once

#include "gpu/win/DX12HeapRecycler.h"

#include <gmock/gmock.h>

namespace quvml::tests::gpu {

/// An upload heap recycler that is real in everything but the making of its heaps.
class DX12UploadHeapRecyclerMock : public quvml::gpu::DX12UploadHeapRecycler {
public:
    using DX12UploadHeapRecycler::DX12UploadHeapRecycler;

    MOCK_METHOD(std::shared_ptr<quvml::gpu::DX12HeapWrapper>, CreateBuffer, (), (override));
};

} // namespace quvml::tests::gpu
