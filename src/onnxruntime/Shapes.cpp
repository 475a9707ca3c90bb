#include "onnxruntime/Shapes.h"

#include "utility/TensorSizes.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace quvml::ort {

using ShapeType = ITensorFeatureDescription::ShapeType;

std::ostream& operator<<(std::ostream& stream, const ShapeText& text)
{
    const char* separator = "";
    stream << '{';
    for (const std::uint64_t dimension : text.mShape) {
        stream << std::exchange(separator, ", ");
        if (dimension == utility::kOpenDimension) {
            stream << '?';
        } else {
            stream << dimension;
        }
    }
    return stream << '}';
}

std::optional<ShapeType> FitShape(const ShapeType& given, const ShapeType& wanted)
{
    ShapeType shape = given;
    if (shape.size() < wanted.size()) {
        shape.insert(shape.begin(), wanted.size() - shape.size(), 1);
    }
    const auto fits = [](std::uint64_t wantedDimension, std::uint64_t dimension) {
        return wantedDimension == utility::kOpenDimension || wantedDimension == dimension;
    };
    if (!std::ranges::equal(wanted, shape, fits)) {
        return std::nullopt;
    }
    return shape;
}

} // namespace quvml::ort
