#pragma once

#include <quvml/graphics/DXGI.h>

#include <cstdint>

namespace quvml::ort {

/// The first hardware adapter in DXGI's high-performance order, or an empty pointer. Throws a `quv_exception` with
/// DXGI's result when there is no factory to ask. Any thread; nothing is cached.
Microsoft::WRL::ComPtr<IDXGIAdapter3> SelectHighPerformanceAdapter();

/// The free local memory of that adapter in bytes; 0 when there is none or it does not tell.
std::uint64_t GetAvailableVideoMemory();

} // namespace quvml::ort
