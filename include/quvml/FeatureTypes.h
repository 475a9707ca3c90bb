#pragma once

#include <quvml/CoreTypes.h>
#include <quvml/Export.h>

/// The element types of tensors, as `ITensorFeatureDescription::GetTensorDataType` names them.
namespace quvml::features {

extern QUVML_API const Guid kInt32TensorFeatureType;
extern QUVML_API const Guid kInt64TensorFeatureType;
extern QUVML_API const Guid kFloat32TensorFeatureType;
extern QUVML_API const Guid kDoubleTensorFeatureType;
/// One byte for each element, 0 or 1.
extern QUVML_API const Guid kBoolTensorFeatureType;

} // namespace quvml::features
