#pragma once

#include <functional>
#include <optional>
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
    /// Called untimed before each round, so that a run that filters out this work does not pay for its set-up.
    std::function<void()> mSetUp = nullptr;
    /// For work whose threads go on spinning after a round: each round is followed by an untimed wait until they stop,
    /// so that their time does not count for the next round, of another work.
    bool mLeavesThreadsSpinning = false;
};

/// What a target compares.
enum class Measure {
    kWallTime,
    /// The time that all threads of the process spend on the processor.
    kCPUTime,
};

/// The time for a unit of `mWork` may be at most `mLimit` times that for a unit of `mYardstick`. Without a limit the
/// ratio is only printed.
struct Target {
    std::string mWork;
    std::string mYardstick;
    std::optional<double> mLimit;
    Measure mMeasure = Measure::kWallTime;
};

/// Times the works in interleaved rounds, and tells on the standard error which round runs. Then prints the wall and
/// processor time of a unit of each work, the ratio of the medians for each target, and returns the exit status.
///
/// It takes Google Benchmark's flags, and --check, with which a missed target is a failure.
int CompareWithTargets(std::span<char*> arguments, std::span<const Work> works, std::span<const Target> targets);

} // namespace benchmarks
