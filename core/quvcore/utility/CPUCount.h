#pragma once

#include <algorithm>
#include <thread>

namespace quvcore::utility {

/// The number of logical processors, at least 1.
inline unsigned CPUCount()
{
    return std::max(std::thread::hardware_concurrency(), 1U);
}

} // namespace quvcore::utility
