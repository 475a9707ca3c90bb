#pragma once

#include <quvml/IFeatureDescription.h>

#include <onnxruntime_cxx_api.h>

namespace quvml::ort {

/// Describes an input or output of a session, from type information that it owns. It never changes, so any thread may
/// ask it. What is not a tensor has the empty shape and the empty type.
class ORTTensorDescription final : public IFeatureDescription, public ITensorFeatureDescription {
public:
    static constexpr Identifier<ORTTensorDescription> kId{"36BF6DB0-FFD2-4B12-982E-A806F35BB5EE"};

    static InterfaceRef<IFeatureDescription> Create(ImmutableString name, Ort::TypeInfo typeInfo);

    ORTTensorDescription(ImmutableString name, Ort::TypeInfo typeInfo);

    ImmutableString GetName() const override { return mName; }
    virtual InterfaceRef<UnknownBase> GetInstanceRef() { return GetSharedFromThis(); }

    ShapeType GetTensorShape() const override;
    Guid GetTensorDataType() const override;

    /// The session's own element type, also one that the library lacks; undefined for what is not a tensor.
    ONNXTensorElementDataType GetElementType() const;

private:
    void* QueryMap(const _GUID& id) override;

    ImmutableString mName;
    Ort::TypeInfo mTypeInfo;
};

} // namespace quvml::ort
