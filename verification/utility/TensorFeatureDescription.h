#pragma once

#include <quvml/FeatureTypes.h>
#include <quvml/IFeatureDescription.h>

#include <utility>

namespace quvml::utilitytests {

/// Describes a float tensor of the shape {3, 320, 320}.
class TensorFeatureDescription final : public ITensorFeatureDescription, public IFeatureDescription {
public:
    static constexpr Identifier<TensorFeatureDescription> kId{"02EA2C6B-BBA3-4069-B45E-67693F71BBE0"};

    static InterfaceRef<IFeatureDescription> Create(ImmutableString name)
    {
        auto description = CreateComponent<TensorFeatureDescription>();
        description->mName = std::move(name);
        return description;
    }

    ShapeType GetTensorShape() const override { return {3, 320, 320}; }
    Guid GetTensorDataType() const override { return features::kFloat32TensorFeatureType; }
    virtual InterfaceRef<UnknownBase> GetInstanceRef() { return GetSharedFromThis(); }

    ImmutableString GetName() const override { return mName; }

private:
    void* QueryMap(const _GUID& id) override
    {
        return FindPart<TensorFeatureDescription, ITensorFeatureDescription, IFeatureDescription>(this, id);
    }

    ImmutableString mName;
};

/// Two of them, "dummy1" and "dummy2": 2,457,600 bytes for each row of a batch.
inline FeatureDescriptions CreateInputDescriptions()
{
    using namespace quvcore::literals;
    return {TensorFeatureDescription::Create("dummy1"_ImmutableString),
            TensorFeatureDescription::Create("dummy2"_ImmutableString)};
}

} // namespace quvml::utilitytests
