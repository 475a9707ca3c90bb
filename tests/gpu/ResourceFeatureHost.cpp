// A host that sees only the public header and the exports makes a feature of a resource of its own.

#include <quvml/quvml.h>

#include <cstdlib>
#include <memory>

// The exit code is the whole verdict, and it also reports failure when no device or buffer can be
// made.
int main()
{
    const D3D12_HEAP_PROPERTIES heap{D3D12_HEAP_TYPE_UPLOAD, {}, {}, 1, 1};
    // A buffer one byte wide. Direct3D wants a height, depth and mip count of 1, no format and a
    // row-major layout for buffers.
    const D3D12_RESOURCE_DESC buffer{D3D12_RESOURCE_DIMENSION_BUFFER, 0, 1, 1, 1, 1, {}, {1, 0},
                                     D3D12_TEXTURE_LAYOUT_ROW_MAJOR,  {}};
    Microsoft::WRL::ComPtr<ID3D12Device> device;
    Microsoft::WRL::ComPtr<ID3D12Resource> resource;
    // A committed resource brings its own heap, and one on an upload heap has to start in the
    // generic read state.
    if (FAILED(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device))) ||
        FAILED(device->CreateCommittedResource(&heap, {}, &buffer, D3D12_RESOURCE_STATE_GENERIC_READ, nullptr,
                                               IID_PPV_ARGS(&resource)))) {
        return EXIT_FAILURE;
    }

    const std::uint8_t value = 42;
    const auto wrapper = std::make_shared<quvml::gpu::DX12ResourceWrapper>(resource, nullptr);
    wrapper->CopyToResource(&value, 1);
    const auto feature = quvml::features::CreateD3D12ResourceFeature(wrapper, {1});
    // The feature must give back the very same COM object, not a copy, and the byte must survive
    // the round trip through the mapping.
    const bool isIntact = feature->GetID3D12Resource() == resource && *wrapper->CopyFromResource()->Buffer() == value;
    return isIntact ? EXIT_SUCCESS : EXIT_FAILURE;
}
