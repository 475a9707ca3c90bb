#pragma once

#include <quvml/IMLFeature.h>

#include <cstdint>
#include <memory>

namespace quvml {

/// A tensor over a shared block of host memory. It keeps what it is given as it is, and takes its count from the size
/// of the block. Only the bytes change after `Initialize`.
class RecycledMemoryTensorMLFeature final : public IMLFeature,
                                            public ITensorMLFeatureAccessor,
                                            public ITensorMLFeatureModifier {
public:
    static constexpr Identifier<RecycledMemoryTensorMLFeature> kId{"21D75B13-052B-4CBD-9429-94E21EBC2682"};

    /// Once, before the tensor is shared. `memory` may be empty.
    void Initialize(std::shared_ptr<const RecycledMemory> memory, std::uint64_t elementSize, ShapeType shape,
                    StrideType strides);

    std::uint64_t GetCount() const override;
    ShapeType GetShape() const override { return mShape; }
    StrideType GetStrides() const override { return mStrides; }
    const unsigned char* GetData() const override { return mMemory ? mMemory->Buffer() : nullptr; }
    std::uint64_t GetDataTypeSize() const override { return mElementSize; }
    virtual InterfaceRef<UnknownBase> GetInstanceRef() { return GetSharedFromThis(); }

    unsigned char* GetWriteableBuffer() override { return const_cast<unsigned char*>(GetData()); }

    std::shared_ptr<const RecycledMemory> GetMemory() const { return mMemory; }

private:
    void* QueryMap(const _GUID& id) override;

    std::shared_ptr<const RecycledMemory> mMemory;
    std::uint64_t mElementSize = 0;
    ShapeType mShape;
    StrideType mStrides;
};

} // namespace quvml
