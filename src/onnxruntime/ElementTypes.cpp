#include "onnxruntime/ElementTypes.h"

#include "utility/TensorSizes.h"

#include <quvml/FeatureTypes.h>
#include <quvml/Results.h>

#include <algorithm>
#include <array>

namespace quvml::ort {

std::span<const ElementType> GetFeatureTypeTable()
{
    static const std::array kTable{
        ElementType{features::kInt32TensorFeatureType, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32},
        ElementType{features::kInt64TensorFeatureType, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64},
        ElementType{features::kFloat32TensorFeatureType, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT},
        ElementType{features::kDoubleTensorFeatureType, ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE},
        ElementType{features::kBoolTensorFeatureType, ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL},
    };
    return kTable;
}

ONNXTensorElementDataType GetONNXElementType(const InterfaceRef<ITensorFeatureDescription>& description)
{
    const auto table = GetFeatureTypeTable();
    const auto found = std::ranges::find(table, description->GetTensorDataType(), &ElementType::mFeatureType);
    if (found == table.end()) {
        throw PredictException(eBadFeatureDescriptions);
    }
    return found->mOnnxType;
}

Guid GetFeatureType(ONNXTensorElementDataType onnxType)
{
    const auto table = GetFeatureTypeTable();
    const auto found = std::ranges::find(table, onnxType, &ElementType::mOnnxType);
    return found != table.end() ? found->mFeatureType : Guid();
}

std::uint64_t GetElementSize(ONNXTensorElementDataType onnxType)
{
    const std::uint64_t size = utility::GetTensorDataTypeSize(GetFeatureType(onnxType));
    if (size == 0) {
        throw PredictException(eBadFeature);
    }
    return size;
}

} // namespace quvml::ort
