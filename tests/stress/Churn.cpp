// usage: quvml_churn <evaluators>
//
// A host that reloads its models: evaluators created, used once and dropped, first one after another, then on many
// threads at once. Whatever the number of evaluators, the process's exit registrations and its resident memory have to
// stay level once the first rounds have warmed it up.

#include "tests/ExitRegistrations.h"
#include "tests/stress/Resources.h"

#include <quvcore/threads/AsyncExecutor.h>

#include <vector>

namespace stress {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kThreadCount = 16;
/// The rounds before the figures are taken, as a share of those after.
constexpr int kWarmUpShare = 4;
/// Exit registrations that the churn may add after the warm-up, whatever its length.
constexpr long kMostRegistrations = 64;
constexpr double kMostGrowthInMiB = 4;

void UseOnce(int number)
{
    const Evaluator evaluator = Await(LoadAddition(quvml::BatchedInference::kDisabled)).GetReadyValue();
    Require(IsSumOf(number, Await(evaluator->QueueFeatures(MakeAddition(number))).GetReadyValue()), "the model adds");
}

/// `count` evaluators, shared out among `threadCount` threads of the host's.
void Churn(int count, int threadCount)
{
    std::vector<std::jthread> threads;
    for (int index = 0; index < threadCount; ++index) {
        threads.emplace_back([count, threadCount, index] {
            for (int number = index; number < count; number += threadCount) {
                UseOnce(number);
            }
        });
    }
}

void Measure(const char* name, int count, int threadCount, const Resources& idle)
{
    Churn(count / kWarmUpShare, threadCount);
    AwaitReturnTo(idle);
    const long warmRegistrations = support::CountExitRegistrations();
    const double warmMiB = GetResidentMiB();

    const auto start = Clock::now();
    Churn(count, threadCount);
    const std::chrono::duration<double> elapsed = Clock::now() - start;
    AwaitReturnTo(idle);
    const long registrations = support::CountExitRegistrations() - warmRegistrations;
    const double growthInMiB = GetResidentMiB() - warmMiB;

    std::printf("  %s: %d evaluators in %.1f s, %+ld exit registrations, %+.1f MiB resident\n", name, count,
                elapsed.count(), registrations, growthInMiB);
    std::fflush(stdout);
    Require(registrations <= kMostRegistrations, "exit registrations stay bounded");
    Require(kIsSanitized || growthInMiB < kMostGrowthInMiB, "resident memory stays level after the warm-up");
}

} // namespace
} // namespace stress

int main(int argc, char** argv)
{
    using namespace stress;
    Require(argc == 2, "usage: quvml_churn <evaluators>");
    const int count = std::stoi(argv[1]);
    std::printf("churn: %d evaluators, one after another and on %d threads; %ld exit registrations before\n", count,
                kThreadCount, support::CountExitRegistrations());
    StartLibrary();
    // These start on first use, and stay.
    quvcore::async::GetDefaultExecutor();
    quvcore::threads::GetCPUBoundExecutor();
    const Resources idle = Resources::Count();
    Measure("serial", count, 1, idle);
    Measure("threads", count, kThreadCount, idle);
}
