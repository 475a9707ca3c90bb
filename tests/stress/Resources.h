#pragma once

#include "tests/stress/Host.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

/// What a long run measures of the process, on Linux: its threads, handles and resident memory.
namespace stress {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
/// The sanitizers keep freed memory and records of their own, so resident memory says little under them.
inline constexpr bool kIsSanitized = true;
#else
inline constexpr bool kIsSanitized = false;
#endif

struct Resources {
    static Resources Count()
    {
        using Entries = std::filesystem::directory_iterator;
        return {std::distance(Entries("/proc/self/task"), {}), std::distance(Entries("/proc/self/fd"), {})};
    }

    bool operator==(const Resources&) const = default;

    std::ptrdiff_t mThreads;
    std::ptrdiff_t mHandles;
};

/// Nobody joins an evaluator's worker, so it ends a moment after the evaluator.
inline void AwaitReturnTo(const Resources& resources)
{
    for (const auto deadline = std::chrono::steady_clock::now() + kPatience; Resources::Count() != resources;) {
        Require(std::chrono::steady_clock::now() < deadline, "threads and handles return to where they were");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

inline double GetResidentMiB()
{
    long totalPages = 0;
    long residentPages = 0;
    std::ifstream("/proc/self/statm") >> totalPages >> residentPages;
    return static_cast<double>(residentPages * sysconf(_SC_PAGESIZE)) / (1 << 20);
}

} // namespace stress
