#include <quvml/Tensors.h>

#include "features/RecycledMemoryTensorMLFeature.h"
#include "utility/TensorSizes.h"

#include <algorithm>
#include <span>

namespace quvml::utility {

IMLFeatureRef CreateTensor(std::shared_ptr<const RecycledMemory> memory, std::uint64_t elementSize,
                           ITensorMLFeatureAccessor::ShapeType shape, ITensorMLFeatureAccessor::StrideType strides)
{
    auto tensor = CreateComponent<RecycledMemoryTensorMLFeature>();
    tensor->Initialize(std::move(memory), elementSize, std::move(shape), std::move(strides));
    return tensor;
}

IMLFeatureRef CreatePackedTensor(std::shared_ptr<const RecycledMemory> memory, std::uint64_t elementSize,
                                 ITensorMLFeatureAccessor::ShapeType shape)
{
    ITensorMLFeatureAccessor::StrideType strides;
    if (!shape.empty()) {
        strides = ReversedRunningProducts(std::span(shape).first(shape.size() - 1));
    }
    return CreateTensor(std::move(memory), elementSize, std::move(shape), std::move(strides));
}

FeatureContainerVector CreateDummyTensors(const FeatureDescriptions& descriptions)
{
    FeatureContainerVector tensors;
    tensors.reserve(descriptions.size());
    for (const auto& description : descriptions) {
        const InterfaceRef<ITensorFeatureDescription> tensorDescription(description);
        auto shape = tensorDescription->GetTensorShape();
        const std::uint64_t elementSize = GetTensorDataTypeSize(tensorDescription->GetTensorDataType());

        auto zeros = RecycledMemory::Create(CalculateByteSize(shape, elementSize));
        std::fill_n(zeros->Buffer(), zeros->Size(), 0);
        tensors.push_back(
            {description->GetName(), CreatePackedTensor(std::move(zeros), elementSize, std::move(shape))});
    }
    return tensors;
}

} // namespace quvml::utility
