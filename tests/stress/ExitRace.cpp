// usage: quvml_exit_race <scenario> <run>
//
// Returns from `main` with the library's threads in one of the states below. The number of the run varies the moment.

#include "tests/stress/Host.h"

#include <map>
#include <string_view>
#include <thread>

namespace stress {
namespace {

using enum quvml::BatchedInference;

/// Unlike any status that the C library or a sanitizer ends a process with.
constexpr int kOwnStatus = 42;

// Constructed before the library starts, and so destroyed after all that it and the runtime construct.
Evaluator gEvaluator;
quvml::Future<Evaluator> gLoading;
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
        {"dropped", DropLastHandle}, {"idle", HoldIdleEvaluator}, {"in-flight", LeaveWorkInFlight}};
    Require(argc == 3 && scenarios.contains(argv[1]), "usage: quvml_exit_race <scenario> <run>");
    StartLibrary();
    scenarios.at(argv[1])(std::stoi(argv[2]));
    return kOwnStatus;
}
