#pragma once

#include <functional>
#include <span>
#include <string>

namespace benchmarks {

/// Something to time. One round is one call of `mRun`, which does `mCount` units of work.
struct Work {
    std::string mName;
    int mCount;
    std::function<void(int count)> mRun;
    /// More for work whose time varies a lot from round to round.
    int mRoundsPerRepetition = 1;
};

/// The time for a unit of `mWork` may be at most `mLimit` times that for a unit of `mYardstick`.
struct Target {
    std::string mWork;
    std::string mYardstick;
    double mLimit;
};

/// Times the works in interleaved rounds, prints the ratio of the medians for each target, and returns the exit status.
///
/// It takes Google Benchmark's flags, and --check, with which a missed target is a failure.
int CompareWithTargets(std::span<char*> arguments, std::span<const Work> works, std::span<const Target> targets);

} // namespace benchmarks
