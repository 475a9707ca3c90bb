#pragma once

#include <quvcore/config/Export.h>

#include <cstdint>

namespace quvcore::utility::exceptions {

inline constexpr int kPassOn = 0;
inline constexpr int kHandle = 1;

/// Decides for a structured-exception guard whether it handles the exception `code`: every one but those that are
/// meant for a debugger. With `report`, the code and the guarded place go to standard error.
QUVCORE_API int InternalHiddenFilterWindowsSEHException(std::uint32_t code, bool report, const char* file, int line,
                                                        const char* function);

} // namespace quvcore::utility::exceptions
