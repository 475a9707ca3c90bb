#include "benchmarks/Ratios.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string_view>
#include <vector>

namespace benchmarks {
namespace {

/// Keeps the median time of each work, in microseconds for a unit.
class MedianCollector final : public benchmark::BenchmarkReporter {
public:
    bool ReportContext(const Context& /*context*/) override { return true; }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median" || run.repetitions == 1) {
                mMedians[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        }
    }

    std::map<std::string, double> mMedians;
};

void Register(const Work& work)
{
    const auto round = [&work](benchmark::State& state) {
        while (state.KeepRunningBatch(work.mCount)) {
            work.mRun(work.mCount);
        }
    };
    benchmark::RegisterBenchmark(work.mName.c_str(), round)->Iterations(work.mCount)->Unit(benchmark::kMicrosecond);
}

} // namespace

int CompareWithTargets(std::span<char*> arguments, std::span<const Work> works, std::span<const Target> targets)
{
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    std::string rounds = "--benchmark_repetitions=51";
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
    MedianCollector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    bool allMet = true;
    for (const Target& target : targets) {
        const double time = collector.mMedians[target.mWork];
        const double yardstickTime = collector.mMedians[target.mYardstick];
        const double ratio = time / yardstickTime;
        const bool isMet = time > 0 && ratio <= target.mLimit;
        std::printf("%-16s %8.2f us / %-20s %8.2f us = %5.2f  (at most %.2f)%s\n", target.mWork.c_str(), time,
                    target.mYardstick.c_str(), yardstickTime, ratio, target.mLimit, isMet ? "" : "  MISSED");
        allMet &= isMet;
    }
    return allMet || !isCheck ? EXIT_SUCCESS : EXIT_FAILURE;
}

} // namespace benchmarks
