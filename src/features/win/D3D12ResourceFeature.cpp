#include <quvml/ID3D12ResourceFeature.h>
#include <quvml/IMLFeature.h>

#include <utility>

namespace quvml::features {
namespace {

class D3D12ResourceFeature final : public ID3D12ResourceFeature, public IMLFeature {
public:
    static constexpr Identifier<D3D12ResourceFeature> kId{"AC8D2DBE-E42F-4452-90E6-47AD559A81A7"};

    D3D12ResourceFeature(std::shared_ptr<gpu::DX12ResourceWrapper> resource, ShapeType shape)
        : mResource(std::move(resource)), mShape(std::move(shape))
    {}

    ShapeType GetShape() const override { return mShape; }

    Microsoft::WRL::ComPtr<ID3D12Resource> GetID3D12Resource() const override
    {
        return mResource ? mResource->GetResource() : nullptr;
    }

    virtual InterfaceRef<UnknownBase> GetInstanceRef() { return GetSharedFromThis(); }

private:
    void* QueryMap(const _GUID& id) override
    {
        return FindPart<D3D12ResourceFeature, ID3D12ResourceFeature, IMLFeature>(this, id);
    }

    const std::shared_ptr<gpu::DX12ResourceWrapper> mResource;
    const ShapeType mShape;
};

} // namespace

InterfaceRef<ID3D12ResourceFeature> CreateD3D12ResourceFeature(std::shared_ptr<gpu::DX12ResourceWrapper> resource,
                                                               ID3D12ResourceFeature::ShapeType shape)
{
    return CreateComponent<D3D12ResourceFeature>(std::move(resource), std::move(shape));
}

} // namespace quvml::features
