#pragma once

#include <quvml/FeatureTypes.h>

#include <string>

namespace quvml::tests {

/// The name of a feature type in the names of parameterised cases.
inline std::string FeatureTypeName(const Guid& featureType)
{
    using namespace features;
    return featureType == kInt32TensorFeatureType     ? "int32"
           : featureType == kInt64TensorFeatureType   ? "int64"
           : featureType == kFloat32TensorFeatureType ? "float32"
           : featureType == kDoubleTensorFeatureType  ? "double"
           : featureType == kBoolTensorFeatureType    ? "bool"
                                                      : "unknown";
}

} // namespace quvml::tests
