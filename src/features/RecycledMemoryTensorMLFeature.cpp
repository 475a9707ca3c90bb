#include "features/RecycledMemoryTensorMLFeature.h"

#include <utility>

namespace quvml {

void RecycledMemoryTensorMLFeature::Initialize(std::shared_ptr<const RecycledMemory> memory, std::uint64_t elementSize,
                                               ShapeType shape, StrideType strides)
{
    mMemory = std::move(memory);
    mElementSize = elementSize;
    mShape = std::move(shape);
    mStrides = std::move(strides);
}

std::uint64_t RecycledMemoryTensorMLFeature::GetCount() const
{
    const std::uint64_t elementSize = GetDataTypeSize();
    return GetData() != nullptr && elementSize != 0 ? mMemory->Size() / elementSize : 0;
}

void* RecycledMemoryTensorMLFeature::QueryMap(const _GUID& id)
{
    return FindPart<RecycledMemoryTensorMLFeature, IMLFeature, ITensorMLFeatureAccessor, ITensorMLFeatureModifier>(this,
                                                                                                                   id);
}

} // namespace quvml
