#include "benchmarks/Ratios.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>
#include <vector>

namespace benchmarks {
namespace {

/// Keeps the time of every round, in microseconds for a unit of work.
class RoundCollector final : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context& /*context*/) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                mTimes[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
            }
        }
    }

    /// 0 for a work that has not run.
    double GetMedian(const std::string& name)
    {
        std::vector<double>& times = mTimes[name];
        std::ranges::sort(times);
        return times.empty() ? 0 : times[times.size() / 2];
    }

private:
    std::map<std::string, std::vector<double>> mTimes;
};

void Register(const Work& work)
{
    const auto round = [&work](benchmark::State& state) {
        while (state.KeepRunningBatch(work.mCount)) {
            work.mRun(work.mCount);
        }
    };
    for (int i = 0; i < work.mRoundsPerRepetition; ++i) {
        benchmark::RegisterBenchmark(work.mName.c_str(), round)->Iterations(work.mCount)->Unit(benchmark::kMicrosecond);
    }
}

} // namespace

int CompareWithTargets(std::span<char*> arguments, std::span<const Work> works, std::span<const Target> targets)
{
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string rounds = "--benchmark_repetitions=31";
    std::vector<char*> flags{arguments.front(), interleave.data(), rounds.data()};
    flags.insert(flags.end(), arguments.begin() + 1, arguments.end());
    const bool isCheck = std::erase(flags, std::string_view("--check")) != 0;

    auto flagCount = static_cast<int>(flags.size());
    benchmark::Initialize(&flagCount, flags.data());
    if (benchmark::ReportUnrecognizedArguments(flagCount, flags.data())) {
        return EXIT_FAILURE;
    }
    for (const Work& work : works) {
        Register(work);
    }
    RoundCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    bool allMet = true;
    for (const Target& target : targets) {
        const double time = collector.GetMedian(target.mWork);
        const double yardstickTime = collector.GetMedian(target.mYardstick);
        const double ratio = time / yardstickTime;
        const bool isMet = time > 0 && ratio <= target.mLimit;
        std::printf("%-16s %8.2f us / %-20s %8.2f us = %5.2f  (at most %.2f)%s\n", target.mWork.c_str(), time,
                    target.mYardstick.c_str(), yardstickTime, ratio, target.mLimit, isMet ? "" : "  MISSED");
        allMet &= isMet;
    }
    return allMet || !isCheck ? EXIT_SUCCESS : EXIT_FAILURE;
}

} // namespace benchmarks
