#pragma once

#pragma push_macro("NOMINMAX")
#undef NOMINMAX
#define NOMINMAX
#include <windows.h>
#pragma pop_macro("NOMINMAX")

// Before <directx/d3d12.h>, which would otherwise ask MinGW's RPC headers for a version that they don't claim.
#include <unknwn.h>

// MinGW's own d3d12.h is enough for a host, but lacks the newer device interfaces.
#if defined(__MINGW32__) && __has_include(<directx/d3d12.h>)
#include <directx/d3d12.h>
#include <dxguids/dxguids.h>
#else
#include <d3d12.h>
#endif

#include <wrl/client.h>

namespace quvml::graphics {

/// The id of a COM interface, for the calls in which IID_PPV_ARGS has no pointer to take it from.
template <typename Interface>
const IID& InterfaceId()
{
    return __uuidof(Interface);
}

namespace detail {

/// MinGW returns structures from methods in another way than COM does, so its declarations take an out pointer.
template <typename Description, typename Object>
Description ReadDescription(Object* object)
{
    if constexpr (requires { object->GetDesc(); }) {
        return object->GetDesc();
    } else {
        Description description{};
        object->GetDesc(&description);
        return description;
    }
}

} // namespace detail

/// `heap->GetDesc()`, with any compiler.
inline D3D12_HEAP_DESC GetDesc(const Microsoft::WRL::ComPtr<ID3D12Heap>& heap)
{
    return detail::ReadDescription<D3D12_HEAP_DESC>(heap.Get());
}

/// `resource->GetDesc()`, with any compiler.
inline D3D12_RESOURCE_DESC GetDesc(const Microsoft::WRL::ComPtr<ID3D12Resource>& resource)
{
    return detail::ReadDescription<D3D12_RESOURCE_DESC>(resource.Get());
}

} // namespace quvml::graphics
