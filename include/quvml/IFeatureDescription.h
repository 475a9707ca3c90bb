#pragma once

#include <quvml/CoreTypes.h>

#include <cstdint>

namespace quvml {

/// One input or output of a model. The library calls a description from any thread.
class IFeatureDescription : public Unknown {
public:
    static constexpr Identifier<IFeatureDescription> kId{"4D419755-1536-4619-B9D9-15E4A133CE57"};

    virtual ImmutableString GetName() const = 0;
};

/// What the description of a tensor offers beside its name.
class ITensorFeatureDescription : public Unknown {
public:
    static constexpr Identifier<ITensorFeatureDescription> kId{"FC158EE5-18B8-4154-AC8C-530D990663AD"};

    using ShapeType = Vector<std::uint64_t>;

    /// The shape of one request's tensor, without the batch dimension. In a description read from a loaded model, a
    /// dimension that the model leaves open is 2^64 - 1.
    virtual ShapeType GetTensorShape() const = 0;

    /// One of the identifiers of <quvml/FeatureTypes.h>, or the empty one for a type that the library lacks.
    virtual Guid GetTensorDataType() const = 0;
};

using FeatureDescriptions = Vector<InterfaceRef<IFeatureDescription>>;

} // namespace quvml
