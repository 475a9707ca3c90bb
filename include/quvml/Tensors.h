#pragma once

#include <quvml/CoreTypes.h>
#include <quvml/Export.h>
#include <quvml/IFeatureDescription.h>
#include <quvml/IMLEvaluator.h>
#include <quvml/IMLFeature.h>

#include <cstdint>
#include <memory>
#include <utility>

/// Makes tensors in host memory. Any thread.
namespace quvml::utility {

/// A tensor over `memory`, which it shares and does not copy. Its count is the number of whole elements there. Nothing
/// is checked here: a tensor that does not fit its model fails its request.
QUVML_API IMLFeatureRef CreateTensor(std::shared_ptr<const RecycledMemory> memory, std::uint64_t elementSize,
                                     ITensorMLFeatureAccessor::ShapeType shape,
                                     ITensorMLFeatureAccessor::StrideType strides);

/// The same, with strides made from the shape: {3, 4, 5, 6} gives {60, 12, 3, 1}. See `GetStrides`.
QUVML_API IMLFeatureRef CreatePackedTensor(std::shared_ptr<const RecycledMemory> memory, std::uint64_t elementSize,
                                           ITensorMLFeatureAccessor::ShapeType shape);

/// A new tensor of zeros for each description, under its name. Throws a `quv_exception` with
/// `eBadFeatureDescriptions`, naming the description and the reason, for one that is empty, is not a tensor's, has an
/// open dimension or is too large to pad with; that is checked before any memory is taken.
QUVML_API FeatureContainerVector CreateDummyTensors(const FeatureDescriptions& descriptions);

template <class T>
IMLFeatureRef CreateTensorWithType(std::shared_ptr<const RecycledMemory> memory,
                                   ITensorMLFeatureAccessor::ShapeType shape,
                                   ITensorMLFeatureAccessor::StrideType strides)
{
    return CreateTensor(std::move(memory), sizeof(T), std::move(shape), std::move(strides));
}

template <class T>
IMLFeatureRef CreatePackedTensorWithType(std::shared_ptr<const RecycledMemory> memory,
                                         ITensorMLFeatureAccessor::ShapeType shape)
{
    return CreatePackedTensor(std::move(memory), sizeof(T), std::move(shape));
}

/// Memory that views the vector's elements and keeps the vector alive; do not resize it afterwards. Empty when there
/// are no elements.
template <class T>
std::shared_ptr<RecycledMemory> CreateRecycledMemoryFromVector(const std::shared_ptr<Vector<T>>& elements)
{
    if (!elements || elements->empty()) {
        return nullptr;
    }
    auto memory = RecycledMemory::Create(0);
    memory->AttachToExternalBuffer(elements, elements->data(), elements->size() * sizeof(T));
    return memory;
}

} // namespace quvml::utility
