#pragma once

#include <quvml/IFeatureDescription.h>

#include <optional>
#include <ostream>

/// How a tensor's shape is matched to a model input's, and how the messages write shapes.
namespace quvml::ort {

/// Streams as "{1, 3}", an open dimension as "?".
struct ShapeText {
    const ITensorFeatureDescription::ShapeType& mShape;
};

std::ostream& operator<<(std::ostream& stream, const ShapeText& text);

/// The shape of a tensor as it is fed to an input of shape `wanted`: with 1s in front, up to the rank of `wanted`.
/// None when that does not fit `wanted`, in which an open dimension takes any size.
std::optional<ITensorFeatureDescription::ShapeType> FitShape(const ITensorFeatureDescription::ShapeType& given,
                                                             const ITensorFeatureDescription::ShapeType& wanted);

} // namespace quvml::ort
