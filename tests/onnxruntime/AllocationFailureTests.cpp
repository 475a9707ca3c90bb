// Replaces the global operator new, so this program has no other tests. An allocation fails only on a thread that a
// case has armed, and only when the library's own code asks for it: ONNX Runtime's allocations are left alone, unless
// a case fails them on purpose.

#include "tests/onnxruntime/EvaluatorTest.h"

#include <quvcore/classref/Mocks.h>
#include <quvcore/string/Conversions.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <execinfo.h>

namespace {

/// Which of the armed calls fail, counted from 0: from `mFirst` on, runs of `mRun` failures, one beginning every
/// `mPeriod` calls, or only the first run when `mPeriod` is 0.
struct Schedule {
    const char* mName;
    std::uint64_t mFirst;
    std::uint64_t mRun;
    std::uint64_t mPeriod;

    bool Fails(std::uint64_t call) const
    {
        if (call < mFirst) {
            return false;
        }
        const std::uint64_t since = call - mFirst;
        return mPeriod == 0 ? since < mRun : since % mPeriod < mRun;
    }
};

/// Whether this thread's allocations may fail: set by a task on an evaluator's worker, or by a case on its own thread.
thread_local bool tIsArmed = false;
/// Whether every thread's allocations may fail, for work that moves between threads that no case can arm beforehand.
std::atomic<bool> gIsEveryThreadArmed = false;
/// The number of this thread's next allocations that fail, the runtime's too: with `tFailsOnlyAligned`, only of those
/// that ask for an alignment of their own, as the runtime's arena does when it grows.
thread_local int tFailuresLeft = 0;
thread_local bool tFailsOnlyAligned = false;
std::atomic<const Schedule*> gSchedule = nullptr;
std::atomic<std::uint64_t> gArmedCalls = 0;
std::atomic<std::uint64_t> gFailures = 0;

bool IsIn(const void* address, const char* library)
{
    Dl_info info{};
    return dladdr(address, &info) != 0 && info.dli_fname != nullptr && std::strstr(info.dli_fname, library) != nullptr;
}

/// Whether ONNX Runtime made the call whose return address is `caller`, directly or through the standard library.
bool IsRuntimeCall(void* caller)
{
    constexpr const char* kStandardLibrary = "libstdc++";
    constexpr const char* kRuntime = "libonnxruntime";
    constexpr int kDepth = 32;

    if (!IsIn(caller, kStandardLibrary)) {
        return IsIn(caller, kRuntime);
    }
    void* frames[kDepth];
    const int depth = backtrace(frames, kDepth);
    int frame = 0;
    while (frame < depth && frames[frame] != caller) {
        ++frame;
    }
    while (frame < depth && IsIn(frames[frame], kStandardLibrary)) {
        ++frame;
    }
    return frame < depth && IsIn(frames[frame], kRuntime);
}

bool ShouldFail(std::size_t alignment, void* caller)
{
    if (tFailuresLeft > 0 && (!tFailsOnlyAligned || alignment != 0)) {
        --tFailuresLeft;
        ++gFailures;
        return true;
    }
    const Schedule* const schedule = gSchedule.load();
    if (!(tIsArmed || gIsEveryThreadArmed) || schedule == nullptr || IsRuntimeCall(caller)) {
        return false;
    }
    const bool fails = schedule->Fails(gArmedCalls++);
    gFailures += fails ? 1 : 0;
    return fails;
}

void* Allocate(std::size_t size, std::size_t alignment, void* caller)
{
    if (ShouldFail(alignment, caller)) {
        return nullptr;
    }
    size = std::max<std::size_t>(size, 1);
    if (alignment <= alignof(std::max_align_t)) {
        return std::malloc(size);
    }
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment, void* caller)
{
    void* const block = Allocate(size, alignment, caller);
    return block != nullptr ? block : throw std::bad_alloc();
}

} // namespace

// NOLINTBEGIN(misc-new-delete-overloads, cert-dcl54-cpp, hicpp-new-delete-operators)
[[gnu::noinline]] void* operator new(std::size_t size)
{
    return AllocateOrThrow(size, 0, __builtin_return_address(0));
}
[[gnu::noinline]] void* operator new[](std::size_t size)
{
    return AllocateOrThrow(size, 0, __builtin_return_address(0));
}
[[gnu::noinline]] void* operator new(std::size_t size, std::align_val_t alignment)
{
    return AllocateOrThrow(size, static_cast<std::size_t>(alignment), __builtin_return_address(0));
}
[[gnu::noinline]] void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return AllocateOrThrow(size, static_cast<std::size_t>(alignment), __builtin_return_address(0));
}
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept
{
    return Allocate(size, 0, __builtin_return_address(0));
}
[[gnu::noinline]] void* operator new[](std::size_t size, const std::nothrow_t& /*tag*/) noexcept
{
    return Allocate(size, 0, __builtin_return_address(0));
}
[[gnu::noinline]] void* operator new(std::size_t size, std::align_val_t alignment,
                                     const std::nothrow_t& /*tag*/) noexcept
{
    return Allocate(size, static_cast<std::size_t>(alignment), __builtin_return_address(0));
}
[[gnu::noinline]] void* operator new[](std::size_t size, std::align_val_t alignment,
                                       const std::nothrow_t& /*tag*/) noexcept
{
    return Allocate(size, static_cast<std::size_t>(alignment), __builtin_return_address(0));
}

void operator delete(void* block) noexcept
{
    std::free(block);
}
void operator delete[](void* block) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::size_t /*size*/) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::size_t /*size*/) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::align_val_t /*alignment*/) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::align_val_t /*alignment*/) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::size_t /*size*/, std::align_val_t /*alignment*/) noexcept
{
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t& /*tag*/) noexcept
{
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t& /*tag*/) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::align_val_t /*alignment*/, const std::nothrow_t& /*tag*/) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::align_val_t /*alignment*/, const std::nothrow_t& /*tag*/) noexcept
{
    std::free(block);
}
// NOLINTEND(misc-new-delete-overloads, cert-dcl54-cpp, hicpp-new-delete-operators)

namespace quvml::evaluatortests {
namespace {

using quvcore::config::eBadAllocException;
using testing::ElementsAre;
using Outputs = Future<FeatureContainerVector>;

constexpr int kQueuedRequests = 400;

std::string CodeText(Result result)
{
    return std::string(quvcore::AsStringView(quvcore::string::ToHex(static_cast<std::uint32_t>(result))));
}

/// Fails the armed calls of `schedule` while it lives.
class ScopedSchedule {
public:
    explicit ScopedSchedule(const Schedule& schedule)
    {
        gArmedCalls = 0;
        gFailures = 0;
        gSchedule = &schedule;
    }

    ~ScopedSchedule() { gSchedule = nullptr; }

    ScopedSchedule(const ScopedSchedule&) = delete;
    ScopedSchedule& operator=(const ScopedSchedule&) = delete;
};

/// The addition model with its descriptions kept ready, as a host keeps them: reading them allocates only what the
/// library's containers take, and not what a scripted double would.
class AdditionModel : public tests::ModelMock {
public:
    FeatureDescriptions GetInputFeatureDescriptions() const override { return mInputs; }
    FeatureDescriptions GetOutputFeatureDescriptions() const override { return {}; }

private:
    FeatureDescriptions mInputs{DescribeVector("input1"), DescribeVector("input2")};
};

/// The answers to a set of requests to the addition model, besides the failures for memory.
struct Tally {
    int mRight = 0;
    /// Wrong sums, failures with other codes, and requests without an answer.
    std::vector<std::string> mOthers;
};

class AllocationFailureTest : public EvaluatorTest {
protected:
    using Clock = std::chrono::steady_clock;

    void SetUp() override
    {
        EvaluatorTest::SetUp();
        // The first backtrace loads the unwinder, which must not happen while the test counts allocations.
        void* frame = nullptr;
        backtrace(&frame, 1);
    }

    void TearDown() override
    {
        Stop();
        EvaluatorTest::TearDown();
    }

    /// Returns once the evaluator and its model are gone.
    void Stop()
    {
        mEvaluator = {};
        if (mWorker) {
            mWorker->WaitUntilIdle();
        }
    }

    /// The single drain asks the model for its descriptions before each request, so there a scripted double, which
    /// allocates whenever it is asked, gives each request its chance to fail. The batched drain asks once a run, so
    /// there the model keeps them ready, and the failures fall in the batches.
    void Start(bool useBatching)
    {
        Stop();
        mEvaluator = CreateComponent<ort::ORTEvaluator>();
        if (useBatching) {
            const auto model = quvcore::classref::NiceMock<AdditionModel>::Create();
            ON_CALL(*model.Get(), GetONNXMLModel).WillByDefault([] { return ReadAsset("simple_addition.onnx"); });
            mEvaluator->SetModel(model);
        } else {
            mEvaluator->SetModel(CreateAdditionModel());
        }
        mEvaluator->SetShouldUseBatching(useBatching);
        const Future<void> started = mEvaluator->Start();
        support::Await(started);
        mWorker = started.GetContinuationExecutor();
        mWorker->WaitUntilIdle();
    }

    /// Asks `left + 1`.
    Outputs Queue(int left) { return mEvaluator->QueueFeatures(MakeAddition(static_cast<float>(left), 1)); }

    /// Waits for the answer to `left + 1` until `deadline`, and counts it.
    static void Count(const Outputs& outputs, int left, Tally& tally,
                      std::chrono::steady_clock::time_point deadline = Clock::now() + support::kPatience)
    {
        if (!quvcore::async::WaitFor(outputs, std::max(deadline - Clock::now(), Clock::duration::zero()))) {
            tally.mOthers.push_back("no answer to " + std::to_string(left));
            return;
        }
        const Result result = outputs.GetResult();
        if (result == eBadAllocException) {
            return;
        }
        if (result != quvcore::kSuccess) {
            tally.mOthers.push_back("code " + CodeText(result));
        } else if (testing::Matches(ElementsAre(HoldsVector(static_cast<float>(left + 1))))(outputs.GetReadyValue())) {
            ++tally.mRight;
        } else {
            tally.mOthers.push_back("a wrong sum for " + std::to_string(left));
        }
    }

    InterfaceRef<ort::ORTEvaluator> mEvaluator;
    quvcore::threads::AsyncExecutorPtr mWorker;
};

// Whatever goes without an answer while no allocation succeeds still answers its futures, from its destructor.
TEST_F(AllocationFailureTest, WhatGoesWithoutMemoryStillAnswersItsFutures)
{
    const Schedule everyCall{"every call fails", 0, 1, 1};
    const auto withoutMemory = [&](auto action) {
        const ScopedSchedule failing(everyCall);
        tIsArmed = true;
        action();
        tIsArmed = false;
    };

    auto broken = quvcore::async::CreateFutureAndPromise<int>();
    withoutMemory([&] { broken.promise = {}; });
    EXPECT_EQ(CodeText(broken.future.GetResult()), CodeText(quvcore::async::eBrokenPromise)) << "a promise";

    Start(true);
    mEvaluator->Pause();
    const Outputs queued = Queue(1);
    withoutMemory([&] { mEvaluator = {}; });
    // Paused, the worker would not go idle; it ends when it goes.
    mWorker = {};
    EXPECT_EQ(CodeText(queued.GetResult()), CodeText(eBadAllocException)) << "an evaluator with a request queued";
}

// Every request is answered, with its sum or with eBadAllocException, however the failures fall in the drain, and the
// evaluator serves the next request as before.
TEST_F(AllocationFailureTest, EveryRequestOfADrainThatRunsOutOfMemoryIsAnswered)
{
    const Schedule schedules[] = {
        {"the first call fails", 0, 1, 0}, {"a later call fails", 5, 1, 0},     {"two calls in a row fail", 0, 2, 0},
        {"every call fails", 0, 1, 1},     {"every third call fails", 2, 1, 3}, {"every seventh call fails", 6, 1, 7},
    };
    for (const bool useBatching : {true, false}) {
        for (const Schedule& schedule : schedules) {
            SCOPED_TRACE(std::string(useBatching ? "batched: " : "single: ") + schedule.mName);
            Start(useBatching);
            mEvaluator->Pause();
            ASSERT_TRUE(mWorker->Post([] { tIsArmed = true; }, quvcore::threads::kDefaultPriority));
            std::vector<Outputs> futures;
            for (int left = 0; left < kQueuedRequests; ++left) {
                futures.push_back(Queue(left));
            }

            Tally tally;
            std::uint64_t failures = 0;
            {
                const ScopedSchedule failing(schedule);
                mEvaluator->Resume();
                const auto deadline = Clock::now() + support::kPatience;
                for (int left = 0; left < kQueuedRequests; ++left) {
                    Count(futures[left], left, tally, deadline);
                }
                failures = gFailures;
            }
            EXPECT_GT(failures, 0U) << "the schedule failed no allocation";
            EXPECT_THAT(tally.mOthers, testing::IsEmpty());

            Tally after;
            Count(Queue(kQueuedRequests), kQueuedRequests, after);
            EXPECT_EQ(after.mRight, 1) << "a request after the failures";
        }
    }
}

// The request is in the queue when the throttling notice fails for memory. It is answered all the same, without a later
// request to start the drain. Each case fails one more of the queueing's allocations, until it has none left to fail.
TEST_F(AllocationFailureTest, ARequestWhoseQueueingRunsOutOfMemoryIsAnsweredWithoutAnother)
{
    for (const bool useBatching : {false, true}) {
        SCOPED_TRACE(useBatching ? "batched" : "single");
        Start(useBatching);
        const auto callback = std::make_shared<IMLEvaluator::ThrottleFxn>([](auto /*notice*/) {});
        mEvaluator->RegisterThrottleFxn(callback);
        std::uint64_t failures = 1;
        int left = 0;
        for (; failures != 0; ++left) {
            SCOPED_TRACE("allocation " + std::to_string(left) + " fails");
            mWorker->WaitUntilIdle();
            const Schedule schedule{"one call fails", static_cast<std::uint64_t>(left), 1, 0};
            Outputs outputs;
            {
                const ScopedSchedule failing(schedule);
                tIsArmed = true;
                outputs = Queue(left);
                tIsArmed = false;
                failures = gFailures;
            }
            Tally tally;
            Count(outputs, left, tally);
            ASSERT_THAT(tally.mOthers, testing::IsEmpty());
        }
        EXPECT_GT(left, 1) << "the queueing allocates";
    }
}

// A creation moves from the host's thread to the evaluator's worker and to the thread that completes its future. It
// ends with its evaluator or with eBadAllocException wherever an allocation fails on its way, and the next creation
// works as before. Each case fails one more of the creation's allocations, until it has none left to fail.
TEST_F(AllocationFailureTest, ACreationThatRunsOutOfMemoryOnAnyOfItsThreadsFailsForMemory)
{
    const auto model = quvcore::classref::NiceMock<AdditionModel>::Create();
    ON_CALL(*model.Get(), GetONNXMLModel).WillByDefault([] { return ReadAsset("simple_addition.onnx"); });
    std::vector<std::string> others;
    std::uint64_t failures = 1;
    std::uint64_t call = 0;
    // Each case's schedule stays: a thread of the last creation may still be reading it when the next one begins.
    std::deque<Schedule> schedules;
    for (; failures != 0; ++call) {
        const Schedule& schedule = schedules.emplace_back(Schedule{"one call fails", call, 1, 0});
        Result result = quvcore::kSuccess;
        {
            const ScopedSchedule failing(schedule);
            gIsEveryThreadArmed = true;
            const auto created = CreatePreferredEvaluator(model, BatchedInference::kDisabled);
            const bool isAnswered = quvcore::async::WaitFor(created, support::kPatience);
            gIsEveryThreadArmed = false;
            failures = gFailures;
            result = isAnswered ? created.GetResult() : quvcore::async::eFutureNotReady;
        }
        if (result != quvcore::kSuccess && result != eBadAllocException) {
            others.push_back("allocation " + std::to_string(call) + ": code " + CodeText(result));
        }
        quvcore::async::GetDefaultExecutor()->WaitUntilIdle();
    }
    EXPECT_THAT(others, testing::IsEmpty());
    EXPECT_GT(call, 1U) << "the creation allocates";

    const auto evaluator = support::Await(CreatePreferredEvaluator(model, BatchedInference::kDisabled));
    Tally after;
    Count(evaluator->QueueFeatures(MakeAddition(1, 1)), 1, after);
    EXPECT_EQ(after.mRight, 1) << "a request after the failures";
}

/// Which of the runtime's allocations fail inside a call: the first, so that the runtime still has the memory to report
/// the failure, or every one that asks for an alignment, as the runtime's arena does to grow.
enum class RuntimeFailure { kFirstAllocation, kEveryAlignedAllocation };

/// What `action` returns while `failure` holds inside each call of the runtime's `Entry`.
template <auto Entry>
Result WhileTheRuntimeFails(const std::function<Result()>& action, RuntimeFailure failure)
{
    int runtimeFailures = 0;
    const support::ScopedApiEntry<Entry> failing([&](auto... arguments) {
        const bool isAligned = failure == RuntimeFailure::kEveryAlignedAllocation;
        tFailuresLeft = isAligned ? std::numeric_limits<int>::max() : 1;
        tFailsOnlyAligned = isAligned;
        OrtStatus* const status = (support::GetRealApi().*Entry)(arguments...);
        tFailuresLeft = 0;
        tFailsOnlyAligned = false;
        runtimeFailures += status != nullptr ? 1 : 0;
        return status;
    });
    const Result result = action();
    EXPECT_GT(runtimeFailures, 0) << "the runtime ran out of memory";
    return result;
}

// The runtime reports an allocation that failed inside it by a status. A request whose tensor it then cannot make fails
// for memory all the same, whether the runtime was to copy the request's elements into a batch or to borrow them, and
// so does one whose output its arena cannot grow for.
TEST_F(AllocationFailureTest, ARequestThatRunsOutOfMemoryInsideTheRuntimeFailsForMemory)
{
    const struct {
        const char* mName;
        bool mUseBatching;
        Result (*mWhileTheRuntimeFails)(const std::function<Result()>&, RuntimeFailure);
        RuntimeFailure mFailure;
    } kCases[] = {
        {"a batch to copy into", true, &WhileTheRuntimeFails<&OrtApi::CreateTensorAsOrtValue>,
         RuntimeFailure::kFirstAllocation},
        {"a request to borrow", false, &WhileTheRuntimeFails<&OrtApi::CreateTensorWithDataAsOrtValue>,
         RuntimeFailure::kFirstAllocation},
        {"an output of an arena that cannot grow", false, &WhileTheRuntimeFails<&OrtApi::Run>,
         RuntimeFailure::kEveryAlignedAllocation},
    };
    for (const auto& failure : kCases) {
        SCOPED_TRACE(failure.mName);
        Start(failure.mUseBatching);
        std::string message;
        const Result result = failure.mWhileTheRuntimeFails(
            [&] {
                const Outputs outputs = Queue(1);
                message = support::AwaitMessage(outputs);
                return outputs.GetResult();
            },
            failure.mFailure);
        EXPECT_EQ(CodeText(result), CodeText(eBadAllocException)) << message;
        Tally after;
        Count(Queue(2), 2, after);
        EXPECT_EQ(after.mRight, 1) << "a request after the failure";
    }
}

// So does a creation whose session the runtime cannot make, and the next creation works as before.
TEST_F(AllocationFailureTest, ACreationThatRunsOutOfMemoryInsideTheRuntimeFailsForMemory)
{
    const auto create = [] { return CreatePreferredEvaluator(CreateAdditionModel(), BatchedInference::kDisabled); };
    const Result result = WhileTheRuntimeFails<&OrtApi::CreateSessionFromArray>(
        [&] { return support::AwaitResult(create()); }, RuntimeFailure::kFirstAllocation);
    EXPECT_EQ(CodeText(result), CodeText(eBadAllocException));
    Tally after;
    Count(support::Await(create())->QueueFeatures(MakeAddition(1, 1)), 1, after);
    EXPECT_EQ(after.mRight, 1) << "a request after the failure";
}

} // namespace
} // namespace quvml::evaluatortests
