#include <quvml/FeatureTypes.h>

namespace quvml::features {

constinit const Guid kInt32TensorFeatureType{"FC94C7DA-0529-4C90-AD1D-3DEBA929FC70"};
constinit const Guid kInt64TensorFeatureType{"9026BCD7-E1C7-480B-A923-B0E982688A43"};
constinit const Guid kFloat32TensorFeatureType{"67C63E28-A8D5-45FD-A7BA-21284F0283E1"};
constinit const Guid kDoubleTensorFeatureType{"C9DA68CE-F067-42A0-972C-FF9B61A1A5F7"};
constinit const Guid kBoolTensorFeatureType{"4FC8DBEF-931C-4A65-84BC-4413CD069896"};

} // namespace quvml::features
