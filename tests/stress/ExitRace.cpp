// usage: quvml_exit_race <scenario> <run>
//
// Ends the process with the library's threads in one of the states below: by returning from `main`, or by `std::exit`
// on another thread. The number of the run varies the moment.

#include "tests/stress/Host.h"

#include <chrono>
#include <cstdlib>
#include <map>
#include <string_view>
#include <thread>

namespace stress {
namespace {

using enum quvml::BatchedInference;

/// Unlike any status that the C library or a sanitizer ends a process with.
constexpr int kOwnStatus = 42;

/// How long a host that waits during its exit for its requests may wait for their answers.
constexpr std::chrono::milliseconds kAnswerTime(500);

/// A request that the exit ends has its answer, or the exit's error.
bool IsAnsweredAtExit(const quvml::Future<Features>& outputs)
{
    return quvcore::async::WaitFor(outputs, kAnswerTime) &&
           (outputs.GetResult() == quvcore::kSuccess || outputs.GetResult() == quvml::eModelExecutionTerminated);
}

/// A graceful shutdown: a static of the host's that waits for all its requests in flight when it is destroyed.
struct AwaitsItsRequests {
    AwaitsItsRequests() = default;
    AwaitsItsRequests(const AwaitsItsRequests&) = delete;
    AwaitsItsRequests& operator=(const AwaitsItsRequests&) = delete;

    ~AwaitsItsRequests()
    {
        for (const auto& outputs : mOutputs) {
            Require(IsAnsweredAtExit(outputs), "each request in flight is answered while the process exits");
        }
    }

    std::vector<quvml::Future<Features>> mOutputs;
    /// Each holds an evaluator that nothing else holds.
    std::vector<quvml::Future<void>> mContinuations;
};

// Constructed before the library starts, and so destroyed after all that it and the runtime construct.
AwaitsItsRequests gAwaited;
Evaluator gEvaluator;
quvml::Future<Evaluator> gLoading;
std::vector<quvml::Future<Evaluator>> gLoadings;
std::vector<quvml::Future<Features>> gOutputs;

Evaluator LoadAndUse()
{
    Evaluator evaluator = Await(LoadAddition(kDisabled)).GetReadyValue();
    Require(IsSumOf(1, Await(evaluator->QueueFeatures(MakeAddition(1))).GetReadyValue()), "the model adds");
    return evaluator;
}

/// The worker has only just answered, so it is often the one that destroys the evaluator.
void DropLastHandle(int /*run*/)
{
    LoadAndUse();
}

/// Alternates with a static that is destroyed before those of the library and the runtime.
void HoldIdleEvaluator(int run)
{
    if (run % 2 == 0) {
        gEvaluator = LoadAndUse();
    } else {
        static const Evaluator evaluator = LoadAndUse();
    }
}

/// Statics hold the futures, or the requests would be cancelled, and every other time the evaluator as well.
void LeaveRequestsQueued(int run, quvml::BatchedInference batching)
{
    // Too few for a batch now and then, so that the exit finds the worker waiting for more.
    const int requestCount = run % 9 == 0 ? 10 : 700;

    const Evaluator evaluator = Await(LoadAddition(batching)).GetReadyValue();
    evaluator->Pause();
    for (int number = 0; number < requestCount; ++number) {
        const auto outputs = evaluator->QueueFeatures(MakeAddition(number));
        gOutputs.push_back(number % 2 == 0 ? outputs : outputs.Then([](Features values) { return values; }));
    }
    evaluator->Resume();
    if (run % 2 == 0) {
        gEvaluator = evaluator;
    }
    if (run % 3 == 0) {
        // Aims at the very first prediction, in which the runtime still constructs statics.
        std::this_thread::sleep_for(std::chrono::microseconds(run * 10));
    } else {
        Await(gOutputs[run * 10 % requestCount]);
    }
}

void LeaveModelLoading(int run)
{
    gLoading = LoadAddition(kDisabled);
    std::this_thread::sleep_for(std::chrono::microseconds(run * 100));
    if (run % 2 == 0) {
        gLoading = {};
    }
}

/// Queues requests on a paused evaluator and resumes it, so that the workers are busy with them from then on. Every
/// other run batches them.
Evaluator QueueManyRequests(int run)
{
    constexpr int kRequestCount = 700;

    const Evaluator evaluator = Await(LoadAddition(run % 2 == 0 ? kDisabled : kEnabled)).GetReadyValue();
    evaluator->Pause();
    for (int number = 0; number < kRequestCount; ++number) {
        gOutputs.push_back(evaluator->QueueFeatures(MakeAddition(number)));
    }
    evaluator->Resume();
    return evaluator;
}

/// Leaves the ending to another thread. `main` never returns, so whatever it holds stays.
[[noreturn]] void AwaitExit()
{
    std::this_thread::sleep_for(kPatience);
    Require(false, "another thread ends the process");
    std::abort();
}

/// `std::exit` in a continuation, which runs on one of the library's threads, while the workers still predict.
void ExitInContinuation(int run)
{
    const Evaluator evaluator = QueueManyRequests(run);
    static_cast<void>(gOutputs[run * 7 % gOutputs.size()].Then([](const Features&) { std::exit(kOwnStatus); }));
    AwaitExit();
}

/// `std::exit` on a thread of the host's own while the workers predict. In half of the runs that thread has queued the
/// requests itself; in the others it has never called the library.
void ExitOnHostThread(int run)
{
    const auto delay = std::chrono::microseconds(run * 10);
    if (run % 4 < 2) {
        std::thread([run, delay] {
            const Evaluator evaluator = QueueManyRequests(run);
            std::this_thread::sleep_for(delay);
            std::exit(kOwnStatus);
        }).detach();
    } else {
        const Evaluator evaluator = QueueManyRequests(run);
        std::thread([delay] {
            std::this_thread::sleep_for(delay);
            std::exit(kOwnStatus);
        }).detach();
    }
    AwaitExit();
}

/// `std::exit` on a thread of the host's own as soon as it has asked for `count` evaluators, while their models load
/// and the runtime constructs its statics. Every other run batches, and the moment moves by up to a few loads.
void ExitWhileLoading(int run, int count)
{
    std::thread([run, count] {
        const auto batching = run % 2 == 0 ? kDisabled : kEnabled;
        for (int index = 0; index < count; ++index) {
            gLoadings.push_back(LoadAddition(batching));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(run % 4 * 500));
        std::exit(kOwnStatus);
    }).detach();
    AwaitExit();
}

/// `std::exit` on a thread of the host's own right after the first requests of fresh evaluators, while their first
/// predictions construct more of the runtime's statics.
void ExitAfterFirstRequests(int run)
{
    constexpr int kEvaluatorCount = 8;

    std::thread([run] {
        const auto batching = run % 2 == 0 ? kDisabled : kEnabled;
        for (int index = 0; index < kEvaluatorCount; ++index) {
            gLoadings.push_back(LoadAddition(batching));
        }
        for (int index = 0; index < kEvaluatorCount; ++index) {
            gOutputs.push_back(Await(gLoadings[index]).GetReadyValue()->QueueFeatures(MakeAddition(index)));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(run % 4 * 100));
        std::exit(kOwnStatus);
    }).detach();
    AwaitExit();
}

/// Returns from `main` with 2,000 requests in flight on two evaluators, one of them batching, which a static awaits.
/// A third evaluator is paused, and only the continuations of its requests hold it, so that the exit's answers release
/// it.
void AwaitRequestsInFlight(int run)
{
    constexpr int kRequestCount = 1000;
    constexpr int kPausedRequestCount = 10;

    for (const auto batching : {kDisabled, kEnabled}) {
        const Evaluator evaluator = Await(LoadAddition(batching)).GetReadyValue();
        for (int number = 0; number < kRequestCount; ++number) {
            gAwaited.mOutputs.push_back(evaluator->QueueFeatures(MakeAddition(number)));
        }
    }
    const Evaluator paused = Await(LoadAddition(kDisabled)).GetReadyValue();
    paused->Pause();
    for (int number = 0; number < kPausedRequestCount; ++number) {
        const auto outputs = paused->QueueFeatures(MakeAddition(number));
        gAwaited.mOutputs.push_back(outputs);
        gAwaited.mContinuations.push_back(outputs.Then([paused](const Features&) {}));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(run % 10 * 100));
}

/// An `atexit` handler of the host's that queues a request on a live evaluator and waits for it.
void QueueDuringTheExit(int run)
{
    gEvaluator = Await(LoadAddition(run % 2 == 0 ? kDisabled : kEnabled)).GetReadyValue();
    Require(std::atexit([] {
                Require(IsAnsweredAtExit(gEvaluator->QueueFeatures(MakeAddition(1))),
                        "a request queued during the exit is answered");
            }) == 0,
            "the handler is registered");
}

void LeaveWorkInFlight(int run)
{
    switch (run % 3) {
    case 0:
        return LeaveRequestsQueued(run / 3, kDisabled);
    case 1:
        return LeaveRequestsQueued(run / 3, kEnabled);
    default:
        return LeaveModelLoading(run / 3);
    }
}

} // namespace
} // namespace stress

int main(int argc, char** argv)
{
    using namespace stress;
    const std::map<std::string_view, void (*)(int)> scenarios{
        {"dropped", DropLastHandle},
        {"idle", HoldIdleEvaluator},
        {"in-flight", LeaveWorkInFlight},
        {"continuation", ExitInContinuation},
        {"host-thread", ExitOnHostThread},
        {"loading-1", [](int run) { ExitWhileLoading(run, 1); }},
        {"loading-8", [](int run) { ExitWhileLoading(run, 8); }},
        {"loading-32", [](int run) { ExitWhileLoading(run, 32); }},
        {"first-requests", ExitAfterFirstRequests},
        {"awaited", AwaitRequestsInFlight},
        {"queued-at-exit", QueueDuringTheExit}};
    Require(argc == 3 && scenarios.contains(argv[1]), "usage: quvml_exit_race <scenario> <run>");
    StartLibrary();
    scenarios.at(argv[1])(std::stoi(argv[2]));
    return kOwnStatus;
}
