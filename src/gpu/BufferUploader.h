#pragma once

#include <quvcore/threads/AsyncThreadedSubExecutor.h>
#include <quvml/IFeatureDescription.h>
#include <quvml/IMLEvaluator.h>

#include <cstddef>
#include <memory>
#include <utility>

namespace quvml::gpu {

/// The description of each feature, by its name.
using TensorDescriptionMap = quvcore::allocator::Map<ImmutableString, InterfaceRef<ITensorFeatureDescription>>;

/// Moves host tensors to where a GPU can read them, on at most two threads of a parent executor.
class BufferUploader {
public:
    explicit BufferUploader(quvcore::threads::AsyncExecutorPtr parent)
        : mSubExecutor(quvcore::threads::CreateSubExecutor(std::move(parent), kConcurrentUploads))
    {}

    virtual ~BufferUploader() = default;

    BufferUploader(const BufferUploader&) = delete;
    BufferUploader& operator=(const BufferUploader&) = delete;

    /// The future of the same names in the same order, each with its tensor replaced by a feature on the GPU. Leave the
    /// tensors unchanged until it is ready. Dropping it withdraws an upload that has no heap yet; one that has may
    /// still read them. Any thread.
    virtual Future<utility::FeatureContainerVector> UploadCPUTensors(utility::FeatureContainerVector&& features,
                                                                     const TensorDescriptionMap& descriptions) = 0;

protected:
    static constexpr std::size_t kConcurrentUploads = 2;

    const std::shared_ptr<quvcore::threads::AsyncThreadedSubExecutor> mSubExecutor;
};

} // namespace quvml::gpu
