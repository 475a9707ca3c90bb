#pragma once

#include <quvml/IFeatureDescription.h>

#include <gmock/gmock.h>

namespace quvml::tests {

class FeatureDescriptionMock : public IFeatureDescription {
public:
    static constexpr Identifier<FeatureDescriptionMock> kId{"293D92C0-C3BA-405F-9656-7C7AFC4A362C"};

    MOCK_METHOD(ImmutableString, GetName, (), (const, override));
    virtual InterfaceRef<UnknownBase> GetInstanceRef() = 0;

protected:
    void* QueryMap(const _GUID& id) override { return FindPart<FeatureDescriptionMock, IFeatureDescription>(this, id); }
};

class TensorFeatureDescriptionMock : public FeatureDescriptionMock, public ITensorFeatureDescription {
public:
    static constexpr Identifier<TensorFeatureDescriptionMock> kId{"3AEFA38D-50CB-40AF-A5B1-BCCD177C6387"};

    MOCK_METHOD(ShapeType, GetTensorShape, (), (const, override));
    MOCK_METHOD(Guid, GetTensorDataType, (), (const, override));

protected:
    void* QueryMap(const _GUID& id) override
    {
        return FindPart<TensorFeatureDescriptionMock, FeatureDescriptionMock, IFeatureDescription,
                        ITensorFeatureDescription>(this, id);
    }
};

/// A new nice double that gives these answers any number of times.
InterfaceRef<IFeatureDescription> CreateDescription(const ImmutableString& name,
                                                    const ITensorFeatureDescription::ShapeType& shape,
                                                    const Guid& featureType);

} // namespace quvml::tests
