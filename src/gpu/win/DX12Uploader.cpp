/*
 * Copies a batch of host tensors into one heap and swaps each for a feature on its buffer.
 * `UploadToHeap` asks the recycler for a heap, and `CopyFeaturesToHeap` runs on the sub-executor
 * once there is one. The tensors are replaced in place, so names and order stay. If one fails, the
 * exception drops the whole batch, and with its resources the hold on the heap.
 */
#include "gpu/win/DX12Uploader.h"

#include "utility/TensorSizes.h"

#include <quvml/ID3D12ResourceFeature.h>
#include <quvml/Results.h>

#include <stdexcept>
#include <utility>

namespace quvml::gpu {

using utility::FeatureContainerVector;

namespace {

std::uint64_t DescribedSize(const TensorDescriptionMap& descriptions, const ImmutableString& name)
{
    const auto description = descriptions.find(name);
    if (description == descriptions.end()) {
        throw std::out_of_range("invalid map<K, T> key");
    }
    return utility::CalculateTensorFeatureSize(description->second);
}

// The first check keeps the copy from reading past the tensor, the second keeps the shape from
// promising more than the buffer holds. For a description of 1,024 bytes and elements of 4, 200
// elements fail the first with 800 bytes; 300 elements in a shape of 3 x 100 pass it and fail the
// second with 1,200.
void CheckFit(const ITensorMLFeatureAccessorRef& tensor, std::uint64_t describedSize)
{
    const std::uint64_t elementSize = tensor->GetDataTypeSize();
    if (utility::SaturatingMultiply(tensor->GetCount(), elementSize) < describedSize) {
        throw quvcore::config::quv_exception("The tensor has fewer bytes than its description.", eBadFeature);
    }
    if (utility::CalculateByteSize(tensor->GetShape(), elementSize) > describedSize) {
        throw quvcore::config::quv_exception("The tensor's shape needs more bytes than its description.", eBadFeature);
    }
}

} // namespace

DX12Uploader::DX12Uploader(quvcore::threads::AsyncExecutorPtr parent, std::shared_ptr<DX12HeapRecycler> recycler,
                           Microsoft::WRL::ComPtr<ID3D12Device> device)
    : BufferUploader(std::move(parent)), mRecycler(std::move(recycler)), mDevice(std::move(device))
{}

Future<FeatureContainerVector> DX12Uploader::UploadToHeap(FeatureContainerVector features,
                                                          TensorDescriptionMap descriptions)
{
    // `self` keeps the recycler alive while the request waits there.
    auto copy = [self = shared_from_this(), features = std::move(features),
                 descriptions = std::move(descriptions)](const std::shared_ptr<DX12HeapWrapper>& heap) mutable {
        return CopyFeaturesToHeap(std::move(features), descriptions, heap);
    };
    return mRecycler->GetBuffer().Then(mSubExecutor, std::move(copy));
}

FeatureContainerVector DX12Uploader::CopyFeaturesToHeap(FeatureContainerVector features,
                                                        const TensorDescriptionMap& descriptions,
                                                        const std::shared_ptr<DX12HeapWrapper>& heap)
{
    for (IMLEvaluator::FeatureContainer& container : features) {
        const ITensorMLFeatureAccessorRef tensor(container.mFeature);
        const std::uint64_t size = DescribedSize(descriptions, container.mFeatureName);
        // This comes before the hold, which does nothing while no resource occupies the heap.
        auto resource = heap->CreateResource(size);
        // `heap` is the pointer that the recycler lent: as long as a copy of it lives, nobody else gets the heap.
        heap->HoldWhileOccupied(heap);
        CheckFit(tensor, size);
        resource->CopyToResource(tensor->GetData(), size);
        // The feature takes over the buffer, so the heap stays occupied for as long as the result
        // lives.
        container.mFeature =
            IMLFeatureRef(quvml::features::CreateD3D12ResourceFeature(std::move(resource), tensor->GetShape()));
    }
    return features;
}

} // namespace quvml::gpu
