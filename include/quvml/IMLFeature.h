#pragma once

#include <quvml/CoreTypes.h>

#include <cstdint>

namespace quvml {

/// A value that flows into or out of a model. Convert the reference to the kind of access that you need; the result is
/// empty when the feature does not offer it.
class IMLFeature : public Unknown {
public:
    static constexpr Identifier<IMLFeature> kId{"4E04CA57-71E3-4BB3-B0E5-330151890F5D"};
};

/// Read access to a tensor in host memory, from any number of threads.
///
/// A tensor knows the size of its elements but not their type: that is in the description of the model's input or
/// output.
class ITensorMLFeatureAccessor : public Unknown {
public:
    static constexpr Identifier<ITensorMLFeatureAccessor> kId{"CC2B8B62-B3D1-4B56-83C9-C4E85207B2B7"};

    using ShapeType = Vector<std::uint64_t>;
    using StrideType = Vector<std::uint64_t>;

    /// The number of elements that can be read at `GetData()`. It follows the memory. A request's tensors must have as
    /// many as their shape has room for: an evaluator refuses one that doesn't with `eBadFeature`.
    virtual std::uint64_t GetCount() const = 0;

    virtual ShapeType GetShape() const = 0;

    /// Do not index by these: they are not row-major strides, and their number depends on where the tensor came from.
    /// The data are always contiguous and row-major.
    virtual StrideType GetStrides() const = 0;

    /// Valid while a reference to the tensor lives. May be null when the count is 0.
    virtual const unsigned char* GetData() const = 0;

    /// Bytes per element.
    virtual std::uint64_t GetDataTypeSize() const = 0;
};

/// Write access to a tensor in host memory. Nothing is locked: do not write to a tensor of a pending request.
class ITensorMLFeatureModifier : public Unknown {
public:
    static constexpr Identifier<ITensorMLFeatureModifier> kId{"FCADA75C-2A65-463F-9AFF-091650E84516"};

    /// The same bytes as `ITensorMLFeatureAccessor::GetData`.
    virtual unsigned char* GetWriteableBuffer() = 0;
};

using IMLFeatureRef = InterfaceRef<IMLFeature>;
using ITensorMLFeatureAccessorRef = InterfaceRef<ITensorMLFeatureAccessor>;

} // namespace quvml
