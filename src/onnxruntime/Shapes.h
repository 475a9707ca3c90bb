#pragma once

#include <quvml/IFeatureDescription.h>

#include <cstddef>
#include <ostream>

/// How a tensor's shape is matched to a model input's, and how the messages write shapes.
namespace quvml::ort {

/// Streams as "{1, 3}", an open dimension as "?".
struct ShapeText {
    const ITensorFeatureDescription::ShapeType& mShape;
};

std::ostream& operator<<(std::ostream& stream, const ShapeText& text);

/// `shape` with 1s in front, up to `rank` dimensions.
ITensorFeatureDescription::ShapeType PadShape(const ITensorFeatureDescription::ShapeType& shape, std::size_t rank);

/// Whether a tensor of shape `given` can be fed to an input of shape `wanted`: with 1s in front, up to the rank of
/// `wanted`, it fits `wanted`, in which an open dimension takes any size.
bool DoesShapeFit(const ITensorFeatureDescription::ShapeType& given,
                  const ITensorFeatureDescription::ShapeType& wanted);

} // namespace quvml::ort
