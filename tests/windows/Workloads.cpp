// The states in which Host.cpp leaves the library behind. A workload that fails throws.

#include "tests/windows/Addition.h"

#include <quvcore/threads/AsyncExecutor.h>
#include <quvcore/threads/Gate.h>

#include <process.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace quvml::tests {
namespace {

using example::Await;

InterfaceRef<IMLEvaluator> gSingle;
InterfaceRef<IMLEvaluator> gBatched;

void RunInitializers();

InterfaceRef<IMLEvaluator> Start(BatchedInference batching)
{
    RunInitializers();
    return Await(CreatePreferredEvaluator(addition::MakeModel(), batching));
}

void RunRequest(const InterfaceRef<IMLEvaluator>& evaluator)
{
    if (!addition::IsSumFor(1, Await(addition::Queue(evaluator, 1)))) {
        throw std::runtime_error("The sum is wrong");
    }
}

/// Keeps one evaluator busy until the exit. One at a time: Wine ends a thread wherever it is, even inside the spin lock
/// that guards its waits on an address, and two busy workers wait for each other at the heap often enough for the exit
/// to catch one there. The runtimes' clean-up after the exit then spins on that lock for ever.
void KeepBusy(InterfaceRef<IMLEvaluator>& evaluator, BatchedInference batching)
{
    constexpr int kRequestCount = 40'000;
    // Never destroyed: dropping the futures would cancel the requests.
    static auto& futures = *new std::vector<Future<utility::FeatureContainerVector>>;

    evaluator = Start(batching);
    evaluator->Pause();
    for (int request = 0; request < kRequestCount; ++request) {
        futures.push_back(addition::Queue(evaluator, 1));
    }
    evaluator->Resume();
    Await(futures[0]);
}

/// Leaves an evaluator loading, after `before` has run: the exit meets the load.
void LeaveLoading(void (*before)(), std::chrono::milliseconds delay)
{
    // Never destroyed: dropping the future would cancel the load.
    static auto& loading = *new Future<InterfaceRef<IMLEvaluator>>;

    before();
    loading = CreatePreferredEvaluator(addition::MakeModel(), BatchedInference::kDisabled);
    std::this_thread::sleep_for(delay);
}

void RunInitializers()
{
    if (const Result result = quvcore::config::RunInitializers(); !quvcore::ResultSucceeded(result)) {
        throw quvcore::config::quv_exception(result);
    }
}

} // namespace

/// The process's first load runs.
extern "C" __declspec(dllexport) void EvaluatorLoading()
{
    LeaveLoading(RunInitializers, std::chrono::milliseconds(0));
}

/// Another evaluator has loaded and answered, and the next one loads.
extern "C" __declspec(dllexport) void SecondEvaluatorLoading()
{
    LeaveLoading([] { RunRequest(Start(BatchedInference::kDisabled)); }, std::chrono::milliseconds(5));
}

/// A fresh evaluator makes its first predictions.
extern "C" __declspec(dllexport) void FirstPredictions()
{
    constexpr int kRequestCount = 100;
    static auto& futures = *new std::vector<Future<utility::FeatureContainerVector>>;

    gSingle = Start(BatchedInference::kDisabled);
    for (int request = 0; request < kRequestCount; ++request) {
        futures.push_back(addition::Queue(gSingle, 1));
    }
}

/// The worker may still be destroying the evaluator.
extern "C" __declspec(dllexport) void DroppedEvaluator()
{
    RunRequest(Start(BatchedInference::kDisabled));
}

/// No other thread holds an object of this module, so it may be unloaded. The evaluator then goes under the loader
/// lock.
extern "C" __declspec(dllexport) void StaticEvaluator()
{
    gSingle = Start(BatchedInference::kDisabled);
    RunRequest(gSingle);
    addition::AwaitSoleOwnership(gSingle);
}

extern "C" __declspec(dllexport) void RequestsInFlight()
{
    KeepBusy(gSingle, BatchedInference::kDisabled);
}

extern "C" __declspec(dllexport) void BatchedRequestsInFlight()
{
    KeepBusy(gBatched, BatchedInference::kEnabled);
}

/// A task that ends only when the exit has begun, and so only if its thread is still alive by then.
extern "C" __declspec(dllexport) void RunningTask()
{
    static quvcore::threads::Gate started;
    const auto task = [] {
        started.Open();
        while (!quvcore::threads::IsProcessExiting()) {
            std::this_thread::yield();
        }
        std::fputs("The task has finished\n", stderr);
    };
    quvcore::threads::GetCPUBoundExecutor()->Post(task, quvcore::threads::kDefaultPriority);
    static_cast<void>(started.PassThroughUntil(std::chrono::steady_clock::now() + std::chrono::minutes(1)));
}

/// Runs the exit handlers when this module is detached, as a C runtime may do after `ExitProcess` has ended the other
/// threads.
extern "C" __declspec(dllexport) void LateExitHandlers()
{
    StaticEvaluator();
    std::atexit(_cexit);
}

} // namespace quvml::tests
