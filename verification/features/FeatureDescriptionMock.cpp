#include "verification/features/FeatureDescriptionMock.h"

#include <quvcore/classref/Mocks.h>

namespace quvml::tests {

InterfaceRef<IFeatureDescription> CreateDescription(const ImmutableString& name,
                                                    const ITensorFeatureDescription::ShapeType& shape,
                                                    const Guid& featureType)
{
    using testing::Return;
    auto description = quvcore::classref::NiceMock<TensorFeatureDescriptionMock>::Create();
    ON_CALL(*description.Get(), GetName).WillByDefault(Return(name));
    ON_CALL(*description.Get(), GetTensorShape).WillByDefault(Return(shape));
    ON_CALL(*description.Get(), GetTensorDataType).WillByDefault(Return(featureType));
    return description;
}

} // namespace quvml::tests
