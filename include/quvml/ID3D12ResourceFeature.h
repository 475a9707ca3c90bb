#pragma once

#include <quvml/CoreTypes.h>
#include <quvml/DX12ResourceWrapper.h>
#include <quvml/Export.h>
#include <quvml/graphics/Direct3D12.h>

#include <cstdint>
#include <memory>

namespace quvml {

/// A tensor whose bytes lie in a Direct3D 12 buffer and not in host memory. It never changes. Any thread.
class ID3D12ResourceFeature : public Unknown {
public:
    static constexpr Identifier<ID3D12ResourceFeature> kId{"B482288D-ABF7-4428-9418-E21F1189046E"};

    using ShapeType = Vector<std::uint64_t>;

    virtual ShapeType GetShape() const = 0;

    /// A reference of the caller's own, which keeps the bytes valid without the feature, unless they lie in a heap of
    /// the host's. Empty when the feature was made without a resource.
    virtual Microsoft::WRL::ComPtr<ID3D12Resource> GetID3D12Resource() const = 0;
};

namespace features {

/// A feature that carries `resource` and `shape` as they are: neither is read or checked against the other. It converts
/// to `IMLFeature`, but offers no `ITensorMLFeatureAccessor`.
QUVML_API InterfaceRef<ID3D12ResourceFeature> CreateD3D12ResourceFeature(
    std::shared_ptr<gpu::DX12ResourceWrapper> resource, ID3D12ResourceFeature::ShapeType shape);

} // namespace features
} // namespace quvml
