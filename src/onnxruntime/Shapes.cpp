/*
 * Writes shapes as text and matches shapes of different rank by aligning their last dimensions,
 * counting each missing leading dimension as 1.
 */
#include "onnxruntime/Shapes.h"

#include "utility/TensorSizes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace quvml::ort {

using ShapeType = ITensorFeatureDescription::ShapeType;

std::ostream& operator<<(std::ostream& stream, const ShapeText& text)
{
    // Empty for the first dimension only: `std::exchange` returns the old text and leaves ", " for
    // the rest.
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

ShapeType PadShape(const ShapeType& shape, std::size_t rank)
{
    // The test keeps the unsigned subtraction from wrapping; a shape already at or above `rank`
    // comes back unchanged.
    ShapeType padded(rank > shape.size() ? rank - shape.size() : 0, 1);
    padded.insert(padded.end(), shape.begin(), shape.end());
    return padded;
}

bool DoesShapeFit(const ShapeType& given, const ShapeType& wanted)
{
    const auto fits = [](std::uint64_t wantedDimension, std::uint64_t dimension) {
        return wantedDimension == utility::kOpenDimension || wantedDimension == dimension;
    };
    if (given.size() > wanted.size()) {
        return false;
    }
    // Not negative, thanks to the rank check. Given {3, 4} and wanted {?, 3, 4}, it is 1: the open
    // dimension takes 1, then 3 and 4 match.
    const auto padding = static_cast<std::ptrdiff_t>(wanted.size() - given.size());
    return std::all_of(wanted.begin(), wanted.begin() + padding,
                       [&](std::uint64_t wantedDimension) { return fits(wantedDimension, 1); }) &&
           std::equal(wanted.begin() + padding, wanted.end(), given.begin(), fits);
}

} // namespace quvml::ort
