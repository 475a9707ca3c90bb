/*
 * Answers from the type information it owns, asking it anew each time and caching nothing. Shape
 * and element type both start from a tensor view of that information, which is null for a type
 * that is not a tensor.
 */
#include "onnxruntime/ORTTensorDescription.h"

#include "onnxruntime/BatchShape.h"
#include "onnxruntime/ElementTypes.h"

#include <utility>

namespace quvml::ort {

InterfaceRef<IFeatureDescription> ORTTensorDescription::Create(ImmutableString name, Ort::TypeInfo typeInfo)
{
    return CreateComponent<ORTTensorDescription>(std::move(name), std::move(typeInfo));
}

ORTTensorDescription::ORTTensorDescription(ImmutableString name, Ort::TypeInfo typeInfo)
    : mName(std::move(name)), mTypeInfo(std::move(typeInfo))
{}

ORTTensorDescription::ShapeType ORTTensorDescription::GetTensorShape() const
{
    // The view belongs to `mTypeInfo` and is not released here.
    const auto tensorInfo = mTypeInfo.GetTensorTypeAndShapeInfo();
    return tensorInfo != nullptr ? ReadBatchShape(tensorInfo).mItemShape : ShapeType();
}

Guid ORTTensorDescription::GetTensorDataType() const
{
    // For what is not a tensor, the undefined element type goes through the same mapping.
    return GetFeatureType(GetElementType());
}

ONNXTensorElementDataType ORTTensorDescription::GetElementType() const
{
    const auto tensorInfo = mTypeInfo.GetTensorTypeAndShapeInfo();
    return tensorInfo != nullptr ? tensorInfo.GetElementType() : ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
}

void* ORTTensorDescription::QueryMap(const _GUID& id)
{
    return FindPart<ORTTensorDescription, IFeatureDescription, ITensorFeatureDescription>(this, id);
}

} // namespace quvml::ort
