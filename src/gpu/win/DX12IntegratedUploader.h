#pragma once

#include "gpu/win/DX12Uploader.h"

#include <memory>

namespace quvml::gpu {

/// The uploader for a GPU that reads upload heaps directly: the copy into the heap is all there is to do.
class DX12IntegratedUploader final : public DX12Uploader {
public:
    static std::shared_ptr<DX12IntegratedUploader> Create(quvcore::threads::AsyncExecutorPtr parent,
                                                          std::shared_ptr<DX12HeapRecycler> recycler,
                                                          Microsoft::WRL::ComPtr<ID3D12Device> device);

    using DX12Uploader::DX12Uploader;

    Future<utility::FeatureContainerVector> UploadCPUTensors(utility::FeatureContainerVector&& features,
                                                             const TensorDescriptionMap& descriptions) override;
};

} // namespace quvml::gpu
