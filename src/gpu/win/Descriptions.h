#pragma once

#include <quvml/graphics/Direct3D12.h>

namespace quvml::gpu {

/// Buffers are placed in a heap at multiples of 64 KiB.
inline constexpr UINT64 kPlacementStep = D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT;

/// The room that a buffer of `bytes` takes in a heap.
constexpr UINT64 RoundUpToPlacementStep(UINT64 bytes)
{
    return (bytes + kPlacementStep - 1) & ~(kPlacementStep - 1);
}

/// A heap for buffers only, on the device's first node.
constexpr D3D12_HEAP_DESC DescribeBufferHeap(D3D12_HEAP_TYPE type, UINT64 bytes)
{
    return {
        .SizeInBytes = bytes,
        .Properties = {.Type = type,
                       .CPUPageProperty = D3D12_CPU_PAGE_PROPERTY_UNKNOWN,
                       .MemoryPoolPreference = D3D12_MEMORY_POOL_UNKNOWN,
                       .CreationNodeMask = 1,
                       .VisibleNodeMask = 1},
        .Alignment = kPlacementStep,
        .Flags = D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS,
    };
}

constexpr D3D12_RESOURCE_DESC DescribeBuffer(UINT64 bytes)
{
    return {
        .Dimension = D3D12_RESOURCE_DIMENSION_BUFFER,
        .Alignment = 0,
        .Width = bytes,
        .Height = 1,
        .DepthOrArraySize = 1,
        .MipLevels = 1,
        .Format = DXGI_FORMAT_UNKNOWN,
        .SampleDesc = {.Count = 1, .Quality = 0},
        .Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR,
        .Flags = D3D12_RESOURCE_FLAG_NONE,
    };
}

} // namespace quvml::gpu
