#pragma once

#include <cstdio>
#include <string_view>

namespace quvcore::logging {

/// Writes in one piece, so that the lines of different threads do not mix.
inline void WriteToStandardError(std::string_view text) noexcept
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

} // namespace quvcore::logging
