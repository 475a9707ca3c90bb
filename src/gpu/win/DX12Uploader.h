#pragma once

#include "gpu/BufferUploader.h"
#include "gpu/win/DX12HeapRecycler.h"

#include <quvml/graphics/Direct3D12.h>

#include <memory>

namespace quvml::gpu {

/// Copies tensors into buffers of an upload heap, and answers an `ID3D12ResourceFeature` for each.
///
/// Each upload takes one heap from the recycler, and waits for one if it must. The heap goes back when the last of the
/// upload's resources is gone, so results that are held hold up later uploads, but never spoil them or are spoiled.
///
/// A tensor's buffer has the size of its description. An upload's future fails with
/// - `std::out_of_range` for a name without a description;
/// - the core library's null-pointer error for a feature that is not a host tensor;
/// - `eBadFeature` for a tensor that has fewer bytes than its description, or whose shape needs more;
/// - the device's code for a heap, a placement or a mapping that is refused.
///
/// It must be owned by a shared pointer. A pending upload keeps it alive.
class DX12Uploader : public BufferUploader, public std::enable_shared_from_this<DX12Uploader> {
public:
    /// The CPU must be able to map the heaps of `recycler`.
    DX12Uploader(quvcore::threads::AsyncExecutorPtr parent, std::shared_ptr<DX12HeapRecycler> recycler,
                 Microsoft::WRL::ComPtr<ID3D12Device> device);

protected:
    Future<utility::FeatureContainerVector> UploadToHeap(utility::FeatureContainerVector features,
                                                         TensorDescriptionMap descriptions);

private:
    static utility::FeatureContainerVector CopyFeaturesToHeap(utility::FeatureContainerVector features,
                                                              const TensorDescriptionMap& descriptions,
                                                              const std::shared_ptr<DX12HeapWrapper>& heap);

    const std::shared_ptr<DX12HeapRecycler> mRecycler;
    const Microsoft::WRL::ComPtr<ID3D12Device> mDevice;
};

} // namespace quvml::gpu
