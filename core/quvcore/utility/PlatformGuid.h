#pragma once

#ifdef _WIN32
#include <guiddef.h>
#else
#include <cstdint>

/// The 16-byte identifier, under the name and with the layout that it has on Windows.
// NOLINTBEGIN(bugprone-reserved-identifier, readability-identifier-naming, modernize-avoid-c-arrays)
struct _GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
// NOLINTEND(bugprone-reserved-identifier, readability-identifier-naming, modernize-avoid-c-arrays)
#endif
