/*
 * Copies bytes between host memory and a Direct3D 12 buffer, through a mapping that lasts for one
 * copy. Both directions first ask `Describe` for the size, which also refuses an empty resource
 * before anything dereferences it. The wrapper shares ownership of its heap's wrapper, so that one
 * lives at least as long.
 */
#include <quvml/DX12ResourceWrapper.h>

#include <quvcore/config/Exceptions.h>

#include <algorithm>
#include <utility>

namespace quvml::gpu {

using Microsoft::WRL::ComPtr;
using quvcore::allocator::RecycledMemory;
using quvcore::config::quv_exception;

namespace {

D3D12_RESOURCE_DESC Describe(const ComPtr<ID3D12Resource>& resource)
{
    if (!resource) {
        throw quv_exception("The wrapper has no resource.", quvcore::config::eNullPointer);
    }
    return graphics::GetDesc(resource);
}

/// The CPU's view of a whole resource.
class ScopedMapping {
public:
    explicit ScopedMapping(ID3D12Resource* resource) : mResource(resource)
    {
        // If this throws, the destructor doesn't run, so a mapping that failed is never unmapped.
        // The null range says that the CPU may read all of the resource.
        if (const HRESULT result = mResource->Map(0, nullptr, &mData); FAILED(result)) {
            throw quv_exception("MapResource() error: The CPU cannot access the provided heap.", result);
        }
    }

    ~ScopedMapping() { mResource->Unmap(0, nullptr); }

    ScopedMapping(const ScopedMapping&) = delete;
    ScopedMapping& operator=(const ScopedMapping&) = delete;

    std::uint8_t* Data() const { return static_cast<std::uint8_t*>(mData); }

private:
    ID3D12Resource* mResource;
    void* mData = nullptr;
};

} // namespace

DX12ResourceWrapper::DX12ResourceWrapper(ComPtr<ID3D12Resource> resource, std::shared_ptr<DX12HeapWrapper> heap)
    : mResource(std::move(resource)), mHeap(std::move(heap))
{}

DX12ResourceWrapper::~DX12ResourceWrapper() = default;

ComPtr<ID3D12Resource> DX12ResourceWrapper::GetResource()
{
    return mResource;
}

std::shared_ptr<RecycledMemory> DX12ResourceWrapper::CopyFromResource()
{
    const D3D12_RESOURCE_DESC description = Describe(mResource);
    // A buffer's height and depth are 1, so the product is its width in bytes.
    auto memory = RecycledMemory::Create(description.Width * description.Height * description.DepthOrArraySize);
    const ScopedMapping mapping(mResource.Get());
    std::copy_n(mapping.Data(), memory->Size(), memory->Buffer());
    return memory;
}

void DX12ResourceWrapper::CopyToResource(const std::uint8_t* data, std::size_t size)
{
    // Less data than the resource holds is accepted: 1,000 bytes into a buffer of 1,024 leave the
    // last 24 as they were.
    if (size > Describe(mResource).Width) {
        throw quv_exception("The data is larger than the resource.", quvcore::config::eInvalidArgument);
    }
    const ScopedMapping mapping(mResource.Get());
    std::copy_n(data, size, mapping.Data());
}

std::shared_ptr<DX12HeapWrapper> DX12ResourceWrapper::GetHeap() const
{
    return mHeap;
}

} // namespace quvml::gpu
