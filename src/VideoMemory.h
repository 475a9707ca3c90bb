#pragma once

#include "onnxruntime/win/AdapterSelection.h"

#include <cstdint>

namespace quvml::utility {

/// The free video memory, in bytes, of the adapter that models run on; 0 without one.
inline std::uint64_t GetAvailableVideoMemory()
{
    return ort::GetAvailableVideoMemory();
}

} // namespace quvml::utility
