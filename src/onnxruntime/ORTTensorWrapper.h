#pragma once

#include "onnxruntime/BatchShape.h"

#include <quvml/IMLFeature.h>

#include <onnxruntime_cxx_api.h>

#include <cstdint>
#include <memory>

namespace quvml::ort {

/// Shows one item of an output value as a tensor, without copying it. The wrappers of a batch share the value, which
/// lives as long as any of them.
///
/// Each operation asks ONNX Runtime afresh. Those that need the element size throw `PredictException` with
/// `eBadFeature` for an element type that the library lacks.
class ORTTensorWrapper final : public ITensorMLFeatureAccessor, public ITensorMLFeatureModifier, public IMLFeature {
public:
    static constexpr Identifier<ORTTensorWrapper> kId{"AC53747D-F442-4E52-83FB-4F0A350DD50F"};

    /// Throws `PredictException` with `eBadFeature` when the value has no such item. Index 0 is always accepted: of a
    /// value without items, it shows a tensor without elements.
    static InterfaceRef<ORTTensorWrapper> Create(std::shared_ptr<Ort::Value> value, std::uint64_t batchIndex);

    ORTTensorWrapper(std::shared_ptr<Ort::Value> value, std::uint64_t batchIndex);

    std::uint64_t GetCount() const override;
    ShapeType GetShape() const override;
    StrideType GetStrides() const override;
    const unsigned char* GetData() const override;
    std::uint64_t GetDataTypeSize() const override;
    virtual InterfaceRef<UnknownBase> GetInstanceRef() { return GetSharedFromThis(); }

    unsigned char* GetWriteableBuffer() override { return const_cast<unsigned char*>(GetData()); }

    std::uint64_t GetNumberOfUnderlyingBatches() const;

    /// Where the item begins in the value's buffer, in bytes.
    std::uint64_t GetBatchMemoryOffset() const;

private:
    void* QueryMap(const _GUID& id) override;

    BatchShape GetBatchShape() const;

    std::shared_ptr<Ort::Value> mValue;
    std::uint64_t mBatchIndex;
};

} // namespace quvml::ort
