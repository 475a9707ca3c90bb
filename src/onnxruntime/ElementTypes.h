#pragma once

#include <quvml/IFeatureDescription.h>

#include <onnxruntime_cxx_api.h>

#include <cstdint>
#include <ostream>
#include <span>

namespace quvml::ort {

struct ElementType {
    Guid mFeatureType;
    ONNXTensorElementDataType mOnnxType;
};

/// The five feature types, each with its ONNX counterpart.
std::span<const ElementType> GetFeatureTypeTable();

/// Throws `PredictException` with `eBadFeatureDescriptions` for a feature type outside the table.
ONNXTensorElementDataType GetONNXElementType(const InterfaceRef<ITensorFeatureDescription>& description);

/// The empty identifier for an ONNX type outside the table.
Guid GetFeatureType(ONNXTensorElementDataType onnxType);

/// Bytes per element. Throws `PredictException` with `eBadFeature` for an ONNX type outside the table.
std::uint64_t GetElementSize(ONNXTensorElementDataType onnxType);

/// Streams an ONNX type by its name in ONNX, in lower case as "int8", and one that has none as "ONNX type 99".
struct ONNXTypeText {
    ONNXTensorElementDataType mType;
};

std::ostream& operator<<(std::ostream& stream, ONNXTypeText text);

/// Streams a feature type by the name of its ONNX counterpart, and one outside the table as "an unknown type".
struct FeatureTypeText {
    const Guid& mType;
};

std::ostream& operator<<(std::ostream& stream, const FeatureTypeText& text);

} // namespace quvml::ort
