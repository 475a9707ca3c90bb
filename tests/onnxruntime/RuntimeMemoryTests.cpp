// The runtime's memory runs out by its own rules here, on every platform: its arena reaches a cap that the environment
// sets. AllocationFailureTests.cpp on Linux, and RuntimeAllocationTests.cpp on Windows, fail its allocations instead.

#include "tests/onnxruntime/EvaluatorTest.h"

#include <cstddef>

namespace quvml::evaluatortests {
namespace {

using support::GetRealApi;
using support::ScopedApiEntry;

/// While it lives, the sessions that the library makes take their CPU memory from one arena of the environment, which
/// holds at most `cap` bytes.
class ScopedCappedArena {
public:
    explicit ScopedCappedArena(std::size_t cap)
    {
        constexpr int kDefault = -1;
        const Ort::ArenaCfg config(cap, kDefault, kDefault, kDefault);
        ort::GetOrtEnvironment().CreateAndRegisterAllocator(mMemory, config);
    }

    ~ScopedCappedArena() { ort::GetOrtEnvironment().UnregisterAllocator(mMemory); }

    ScopedCappedArena(const ScopedCappedArena&) = delete;
    ScopedCappedArena& operator=(const ScopedCappedArena&) = delete;

private:
    Ort::MemoryInfo mMemory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    ScopedApiEntry<&OrtApi::CreateSessionFromArray> mUsingIt{[](const OrtEnv* environment, const void* model,
                                                                std::size_t size, const OrtSessionOptions* options,
                                                                OrtSession** session) {
        Ort::SessionOptions withArena = Ort::ConstSessionOptions(options).Clone();
        withArena.AddConfigEntry("session.use_env_allocators", "1");
        return GetRealApi().CreateSessionFromArray(environment, model, size, withArena, session);
    }};
};

using RuntimeMemoryTest = EvaluatorTest;

TEST_F(RuntimeMemoryTest, APredictionThatTheArenaCannotHoldFailsForMemory)
{
    const ScopedCappedArena arena(1);
    const auto evaluator = LoadHere(CreateAdditionModel());
    EXPECT_THAT([&] { evaluator->Predict(MakeAddition(1, 2), {}, {}); },
                FailsForMemoryWith("is smaller than requested bytes of"));
}

} // namespace
} // namespace quvml::evaluatortests
