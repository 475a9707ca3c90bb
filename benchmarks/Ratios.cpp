/*
 * Registers works with Google Benchmark, gathers the time of each round itself and judges the
 * targets by ratios of medians. `CompareWithTargets` drives it: it settles the flags, registers
 * the rounds and runs them. Meanwhile `Progress` tells how far the run is and `RoundCollector`
 * stores the times, from which both printed tables are then made. A work's name joins all of this,
 * so two works must not share one, and a target must spell it exactly alike. The registered rounds
 * hold references to the works and to the progress, which must therefore outlive the run.
 */
#include "benchmarks/Ratios.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string_view>
#include <thread>
#include <vector>

namespace benchmarks {
namespace {

constexpr std::string_view kRepetitionsFlag = "--benchmark_repetitions=";
constexpr int kRepetitions = 31;

/// The medians of the rounds, in microseconds for a unit of work.
struct Medians {
    // Zero stands for "not timed", both here and in the checks on the targets.
    double mWallTime = 0;
    double mCPUTime = 0;

    double Get(Measure measure) const { return measure == Measure::kWallTime ? mWallTime : mCPUTime; }
};

/// Keeps the times of every round, in microseconds for a unit of work.
class RoundCollector final : public benchmark::BenchmarkReporter {
public:
    // Returning false would keep the benchmarks from running.
    bool ReportContext(const Context& /*context*/) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // With repetitions the library also reports aggregates such as the mean, which must
            // not be counted as rounds.
            if (run.run_type == Run::RT_Iteration) {
                // The bare function name lacks suffixes such as the iteration count, so it equals
                // the work's name, and all registrations of one work land in one entry.
                Rounds& rounds = mRounds[run.run_name.function_name];
                rounds.mWallTimes.push_back(run.GetAdjustedRealTime());
                rounds.mCPUTimes.push_back(run.GetAdjustedCPUTime());
            }
        }
    }

    /// Zeros for a work that has not run.
    Medians GetMedians(const std::string& name)
    {
        Rounds& rounds = mRounds[name];
        return {GetMedian(rounds.mWallTimes), GetMedian(rounds.mCPUTimes)};
    }

private:
    struct Rounds {
        std::vector<double> mWallTimes;
        std::vector<double> mCPUTimes;
    };

    static double GetMedian(std::vector<double>& times)
    {
        // Sorts the stored times in place. For an even number of rounds this takes the upper of
        // the middle two: 1, 2, 3, 4 gives index 2, which is 3.
        std::ranges::sort(times);
        return times.empty() ? 0 : times[times.size() / 2];
    }

    std::map<std::string, Rounds> mRounds;
};

/// Tells on the standard error which round of which work begins, about once a second, since a whole run takes minutes.
class Progress {
public:
    explicit Progress(int repetitions) : mRepetitions(repetitions) {}

    void Begin(const Work& work)
    {
        constexpr std::chrono::seconds kPeriod(1);

        // Counted before the check on the period, so that rounds passed over in silence still
        // raise the number. With 16 rounds per repetition and 31 repetitions it ends at 496.
        const int round = ++mBegun[work.mName];
        const auto now = Clock::now();
        if (now - mLastTold < kPeriod) {
            return;
        }
        mLastTold = now;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - mStart);
        std::fprintf(stderr, "[%4lld s] %s: round %d of %d\n", static_cast<long long>(seconds.count()),
                     work.mName.c_str(), round, work.mRoundsPerRepetition * mRepetitions);
    }

private:
    using Clock = std::chrono::steady_clock;

    int mRepetitions;
    Clock::time_point mStart = Clock::now();
    Clock::time_point mLastTold;
    std::map<std::string, int> mBegun;
};

/// The processor time of the whole process.
std::chrono::duration<double> GetProcessTime()
{
    return std::chrono::duration<double>(static_cast<double>(std::clock()) / CLOCKS_PER_SEC);
}

/// Waits until the other threads of the process take less than a fifth of a core, or a second has passed.
void WaitUntilQuiet()
{
    constexpr auto kStep = std::chrono::milliseconds(10);
    // 2 ms of processor time in a step of 10 ms. This thread sleeps through the step, so what is
    // measured comes from the others.
    constexpr auto kQuiet = kStep / 5;
    constexpr int kMostSteps = 100;

    for (int i = 0; i < kMostSteps; ++i) {
        const auto start = GetProcessTime();
        std::this_thread::sleep_for(kStep);
        if (GetProcessTime() - start < kQuiet) {
            return;
        }
    }
}

void Register(const Work& work, Progress& progress)
{
    const auto round = [&work, &progress](benchmark::State& state) {
        progress.Begin(work);
        // The clock starts with the first `KeepRunningBatch`, so the set-up stays untimed.
        if (work.mSetUp) {
            work.mSetUp();
        }
        // The batch is as large as the fixed iteration count, so the body runs once per round. For
        // a count of 24 that is one `mRun(24)`, whose time is later divided by 24.
        while (state.KeepRunningBatch(work.mCount)) {
            work.mRun(work.mCount);
        }
        if (work.mLeavesThreadsSpinning) {
            WaitUntilQuiet();
        }
    };
    // Registering the same work several times, rather than raising its iterations, lets the
    // interleaving spread its rounds among those of other works.
    for (int i = 0; i < work.mRoundsPerRepetition; ++i) {
        benchmark::RegisterBenchmark(work.mName.c_str(), round)
            ->Iterations(work.mCount)
            ->MeasureProcessCPUTime()
            ->Unit(benchmark::kMicrosecond);
    }
}

/// The last repetition count among `flags`.
int GetRepetitions(std::span<char* const> flags)
{
    int repetitions = kRepetitions;
    for (const std::string_view flag : flags) {
        if (flag.starts_with(kRepetitionsFlag)) {
            const std::string_view count = flag.substr(kRepetitionsFlag.size());
            // Leaves the earlier value in place if no number can be read.
            std::from_chars(count.data(), count.data() + count.size(), repetitions);
        }
    }
    return repetitions;
}

const char* GetName(Measure measure)
{
    return measure == Measure::kWallTime ? "wall" : "CPU";
}

void PrintTarget(const Target& target, const Medians& work, const Medians& yardstick, bool isMet)
{
    const double time = work.Get(target.mMeasure);
    const double yardstickTime = yardstick.Get(target.mMeasure);
    if (time == 0 || yardstickTime == 0) {
        std::printf("%-16s %-4s not timed / %-24s%s\n", target.mWork.c_str(), GetName(target.mMeasure),
                    target.mYardstick.c_str(), isMet ? "" : "  MISSED");
        return;
    }
    std::printf("%-16s %-4s %9.2f us / %-24s %9.2f us = %5.2f", target.mWork.c_str(), GetName(target.mMeasure), time,
                target.mYardstick.c_str(), yardstickTime, time / yardstickTime);
    if (target.mLimit) {
        std::printf("  (at most %.2f)%s", *target.mLimit, isMet ? "" : "  MISSED");
    }
    std::printf("\n");
}

} // namespace

int CompareWithTargets(std::span<char*> arguments, std::span<const Work> works, std::span<const Target> targets)
{
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string rounds = std::string(kRepetitionsFlag) + std::to_string(kRepetitions);
    // The defaults go before the caller's flags, because the last of two equal flags wins. The
    // vector holds pointers into both strings, which must stay alive and unchanged.
    std::vector<char*> flags{arguments.front(), interleave.data(), rounds.data()};
    flags.insert(flags.end(), arguments.begin() + 1, arguments.end());
    // Taken out here because the library would report it as unrecognized.
    const bool isCheck = std::erase(flags, std::string_view("--check")) != 0;

    // Must come before `Initialize`, which removes the flags it knows from the array.
    Progress progress(GetRepetitions(flags));
    auto flagCount = static_cast<int>(flags.size());
    benchmark::Initialize(&flagCount, flags.data());
    if (benchmark::ReportUnrecognizedArguments(flagCount, flags.data())) {
        return EXIT_FAILURE;
    }
    for (const Work& work : works) {
        Register(work, progress);
    }
    RoundCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    std::printf("%-24s %12s %12s\n", "a unit of", "wall time", "CPU time");
    for (const Work& work : works) {
        const Medians medians = collector.GetMedians(work.mName);
        if (medians.mWallTime == 0) {
            continue;
        }
        std::printf("%-24s %9.2f us %9.2f us\n", work.mName.c_str(), medians.mWallTime, medians.mCPUTime);
    }
    bool allMet = true;
    for (const Target& target : targets) {
        const Medians work = collector.GetMedians(target.mWork);
        const Medians yardstick = collector.GetMedians(target.mYardstick);
        const double time = work.Get(target.mMeasure);
        // With a limit of 1.05 and a yardstick of 100 us, 104 us meets the target and 106 us
        // misses it. If either side was not timed, a target with a limit counts as missed.
        const bool isMet = !target.mLimit || (time > 0 && time <= *target.mLimit * yardstick.Get(target.mMeasure));
        PrintTarget(target, work, yardstick, isMet);
        allMet &= isMet;
    }
    return allMet || !isCheck ? EXIT_SUCCESS : EXIT_FAILURE;
}

} // namespace benchmarks
