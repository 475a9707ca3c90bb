/*
 * Starts each upload as a task on the sub-executor; that task asks for a heap and chains the copy
 * to it.
 */
#include "gpu/win/DX12IntegratedUploader.h"

#include <quvcore/async/CallAsync.h>

#include <utility>

namespace quvml::gpu {

std::shared_ptr<DX12IntegratedUploader> DX12IntegratedUploader::Create(quvcore::threads::AsyncExecutorPtr parent,
                                                                       std::shared_ptr<DX12HeapRecycler> recycler,
                                                                       Microsoft::WRL::ComPtr<ID3D12Device> device)
{
    return quvcore::allocator::MakeShared<DX12IntegratedUploader>(std::move(parent), std::move(recycler),
                                                                  std::move(device));
}

Future<utility::FeatureContainerVector> DX12IntegratedUploader::UploadCPUTensors(
    utility::FeatureContainerVector&& features, const TensorDescriptionMap& descriptions)
{
    // The task may run after the caller has returned, so it has its own copy of the descriptions
    // and a share in the uploader. `self` comes first: if no shared pointer owns the uploader,
    // this throws before the features are moved from.
    auto upload = [this, self = shared_from_this(), features = std::move(features),
                   descriptions = descriptions]() mutable {
        return UploadToHeap(std::move(features), std::move(descriptions));
    };
    return quvcore::async::CallAsync(mSubExecutor, std::move(upload));
}

} // namespace quvml::gpu
