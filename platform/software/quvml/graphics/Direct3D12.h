#pragma once

// The part of Direct3D 12 that the library uses, served by a software device: its heaps are host memory and its only
// resources are buffers. Every object may be used from any thread.

#include <quvcore/config/Export.h>
#include <quvml/graphics/Com.h>

enum D3D_FEATURE_LEVEL : UINT {
    D3D_FEATURE_LEVEL_11_0 = 0xB000,
    D3D_FEATURE_LEVEL_12_0 = 0xC000,
};

enum D3D12_COMMAND_LIST_TYPE : UINT { D3D12_COMMAND_LIST_TYPE_DIRECT = 0 };
enum D3D12_COMMAND_QUEUE_FLAGS : UINT { D3D12_COMMAND_QUEUE_FLAG_NONE = 0 };

struct D3D12_COMMAND_QUEUE_DESC {
    D3D12_COMMAND_LIST_TYPE Type;
    INT Priority;
    D3D12_COMMAND_QUEUE_FLAGS Flags;
    UINT NodeMask;
};

inline constexpr UINT D3D12_DEFAULT_RESOURCE_PLACEMENT_ALIGNMENT = 65536;

enum D3D12_HEAP_TYPE : UINT {
    D3D12_HEAP_TYPE_DEFAULT = 1,
    D3D12_HEAP_TYPE_UPLOAD = 2,
};

enum D3D12_HEAP_FLAGS : UINT {
    D3D12_HEAP_FLAG_NONE = 0,
    D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS = 0xC0,
};

enum D3D12_CPU_PAGE_PROPERTY : UINT { D3D12_CPU_PAGE_PROPERTY_UNKNOWN = 0 };
enum D3D12_MEMORY_POOL : UINT { D3D12_MEMORY_POOL_UNKNOWN = 0 };

struct D3D12_HEAP_PROPERTIES {
    D3D12_HEAP_TYPE Type;
    D3D12_CPU_PAGE_PROPERTY CPUPageProperty;
    D3D12_MEMORY_POOL MemoryPoolPreference;
    UINT CreationNodeMask;
    UINT VisibleNodeMask;
};

struct D3D12_HEAP_DESC {
    UINT64 SizeInBytes;
    D3D12_HEAP_PROPERTIES Properties;
    UINT64 Alignment;
    D3D12_HEAP_FLAGS Flags;
};

enum D3D12_RESOURCE_STATES : UINT {
    D3D12_RESOURCE_STATE_COMMON = 0,
    D3D12_RESOURCE_STATE_GENERIC_READ = 0xAC3,
};

enum D3D12_RESOURCE_DIMENSION : UINT { D3D12_RESOURCE_DIMENSION_BUFFER = 1 };
enum D3D12_RESOURCE_FLAGS : UINT { D3D12_RESOURCE_FLAG_NONE = 0 };
enum D3D12_TEXTURE_LAYOUT : UINT { D3D12_TEXTURE_LAYOUT_ROW_MAJOR = 1 };
enum DXGI_FORMAT : UINT { DXGI_FORMAT_UNKNOWN = 0 };

struct DXGI_SAMPLE_DESC {
    UINT Count;
    UINT Quality;
};

struct D3D12_RESOURCE_DESC {
    D3D12_RESOURCE_DIMENSION Dimension;
    UINT64 Alignment;
    UINT64 Width;
    UINT Height;
    UINT16 DepthOrArraySize;
    UINT16 MipLevels;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D12_TEXTURE_LAYOUT Layout;
    D3D12_RESOURCE_FLAGS Flags;
};

struct D3D12_CLEAR_VALUE;
struct D3D12_RANGE;

struct ID3D12Object : IUnknown {
    static constexpr quvcore::utility::Guid kId{"F7117A9C-67F3-4981-9703-C88B932A54C2"};

    /// Holds a reference to `data` until this object is destroyed or `key` is set again. Null removes the entry.
    virtual HRESULT SetPrivateDataInterface(REFGUID key, const IUnknown* data) = 0;
};

struct ID3D12CommandQueue : ID3D12Object {
    static constexpr quvcore::utility::Guid kId{"B9AE925D-BF62-48BF-B35D-3B339DA232D3"};
};

struct ID3D12Heap : ID3D12Object {
    static constexpr quvcore::utility::Guid kId{"C9209ED2-399C-4C02-AB6D-5419869C43A6"};

    virtual D3D12_HEAP_DESC GetDesc() = 0;
};

struct ID3D12Resource : ID3D12Object {
    static constexpr quvcore::utility::Guid kId{"E3E1DCE2-C4BC-46AD-8D34-6820293857A0"};

    virtual D3D12_RESOURCE_DESC GetDesc() = 0;

    /// Gives the address of the whole buffer. Refused unless the buffer lies in an upload heap.
    virtual HRESULT Map(UINT subresource, const D3D12_RANGE* readRange, void** data) = 0;
    virtual void Unmap(UINT subresource, const D3D12_RANGE* writtenRange) = 0;
};

struct ID3D12Device : ID3D12Object {
    static constexpr quvcore::utility::Guid kId{"974D5187-0EBF-4D01-8499-D9BAEBEB74A0"};

    virtual HRESULT CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* description, REFIID id, void** result) = 0;
    virtual HRESULT CreateHeap(const D3D12_HEAP_DESC* description, REFIID id, void** result) = 0;

    /// Makes a buffer over the heap's bytes from `offset` on. Refused when it would end beyond the heap.
    /// Not every real device has the buffer keep its heap alive, so this one doesn't: mapping fails once the heap is
    /// gone.
    virtual HRESULT CreatePlacedResource(ID3D12Heap* heap, UINT64 offset, const D3D12_RESOURCE_DESC* description,
                                         D3D12_RESOURCE_STATES initialState, const D3D12_CLEAR_VALUE* clearValue,
                                         REFIID id, void** result) = 0;

    /// Makes a buffer with a heap of its own.
    virtual HRESULT CreateCommittedResource(const D3D12_HEAP_PROPERTIES* heapProperties, D3D12_HEAP_FLAGS heapFlags,
                                            const D3D12_RESOURCE_DESC* description, D3D12_RESOURCE_STATES initialState,
                                            const D3D12_CLEAR_VALUE* clearValue, REFIID id, void** result) = 0;
};

struct ID3D12Device2 : ID3D12Device {
    static constexpr quvcore::utility::Guid kId{"98D836DA-0A4D-4C92-BEFD-241250967284"};
};

namespace quvml::graphics {

/// Makes a software device, whatever the adapter, for feature levels up to 12_0. Without `result` it makes none and
/// answers S_FALSE when it could have.
QUVCORE_EXPORT HRESULT D3D12CreateDevice(IUnknown* adapter, D3D_FEATURE_LEVEL minimumLevel, REFIID id, void** result);

/// `heap->GetDesc()`, with any compiler.
inline D3D12_HEAP_DESC GetDesc(const Microsoft::WRL::ComPtr<ID3D12Heap>& heap)
{
    return heap->GetDesc();
}

/// `resource->GetDesc()`, with any compiler.
inline D3D12_RESOURCE_DESC GetDesc(const Microsoft::WRL::ComPtr<ID3D12Resource>& resource)
{
    return resource->GetDesc();
}

} // namespace quvml::graphics

using quvml::graphics::D3D12CreateDevice;
