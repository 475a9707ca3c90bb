/*
 * Maps between the library's feature type identifiers and ONNX element types, and gives either one
 * a text or a byte size. One table of pairs backs the searches in both directions, so a pair added
 * there is known to every lookup here at once. An unknown type ends differently by direction: a
 * description's type throws, while an ONNX type yields an empty identifier.
 */
#include "onnxruntime/ElementTypes.h"

#include "utility/TensorSizes.h"

#include <quvml/FeatureTypes.h>
#include <quvml/Results.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace quvml::ort {

std::span<const ElementType> GetFeatureTypeTable()
{
    // Static, because the returned span only points at the array and must stay valid after the
    // call.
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
    // The description is dereferenced without a test, so callers must pass one that is not empty.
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

std::ostream& operator<<(std::ostream& stream, ONNXTypeText text)
{
    // In the order of the enumeration, from its first type on.
    static constexpr auto kNames = std::to_array<std::string_view>({
        "float",      "uint8",      "int8",         "uint16",         "int16",      "int32",          "int64",
        "string",     "bool",       "float16",      "double",         "uint32",     "uint64",         "complex64",
        "complex128", "bfloat16",   "float8e4m3fn", "float8e4m3fnuz", "float8e5m2", "float8e5m2fnuz", "uint4",
        "int4",       "float4e2m1", "uint2",        "int2",           "float8e8m0",
    });
    // The enumeration counts from 1 at float, so its last value equals the number of names. This
    // catches a missing or surplus name, but not two that are swapped.
    static_assert(kNames.size() == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT8E8M0);
    // For example, int8 has the value 3 and takes index 2. The undefined type, 0, gives -1, so the
    // index must stay signed for the test below.
    const int index = static_cast<int>(text.mType) - ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    if (index < 0 || index >= static_cast<int>(kNames.size())) {
        return stream << "ONNX type " << static_cast<int>(text.mType);
    }
    return stream << kNames[static_cast<std::size_t>(index)];
}

std::ostream& operator<<(std::ostream& stream, const FeatureTypeText& text)
{
    const auto table = GetFeatureTypeTable();
    const auto found = std::ranges::find(table, text.mType, &ElementType::mFeatureType);
    return found != table.end() ? stream << ONNXTypeText{found->mOnnxType} : stream << "an unknown type";
}

std::uint64_t GetElementSize(ONNXTensorElementDataType onnxType)
{
    // A type such as float16 has a name above but no pair in the table; its empty identifier has
    // size 0, which becomes the exception.
    const std::uint64_t size = utility::GetTensorDataTypeSize(GetFeatureType(onnxType));
    if (size == 0) {
        throw PredictException(eBadFeature);
    }
    return size;
}

} // namespace quvml::ort
