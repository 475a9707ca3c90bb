// What a thread of the host's pays at its end. Linux only: on Windows a thread's end holds the loader lock, under which
// no thread starts, so a thread-local object that waits there for a new thread of any library's waits for ever.

#include "tests/EchoEvaluator.h"
#include "tests/Support.h"

#include <quvcore/threads/AsyncExecutor.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace quvml::tests {
namespace {

using namespace std::chrono_literals;
using namespace support;
using quvcore::threads::Gate;

/// An evaluator whose load constructs statics for `loadTime`, as the runtime's first load does. Returns once the load
/// has begun.
class ConstructingLoad {
public:
    explicit ConstructingLoad(std::chrono::milliseconds loadTime)
    {
        mScript.mOnLoad = [this, loadTime] {
            const quvcore::threads::ScopedStaticConstruction construction;
            mLoading.Open();
            std::this_thread::sleep_for(loadTime);
            mHasLoaded = true;
        };
        mEvaluator->SetModel(MakeNumberModel());
        mStarted = mEvaluator->Start();
        EXPECT_TRUE(Pass(mLoading));
    }

    ~ConstructingLoad()
    {
        Await(mStarted);
        mEvaluator = {};
        EXPECT_TRUE(Pass(mScript.mDestroyed));
    }

    ConstructingLoad(const ConstructingLoad&) = delete;
    ConstructingLoad& operator=(const ConstructingLoad&) = delete;

    bool HasLoaded() const { return mHasLoaded; }
    EchoEvaluator& Get() { return *mEvaluator.Get(); }

private:
    Script mScript;
    Gate mLoading;
    std::atomic<bool> mHasLoaded = false;
    InterfaceRef<EchoEvaluator> mEvaluator = CreateComponent<EchoEvaluator>(mScript);
    Future<void> mStarted;
};

TEST(HostThreadEnd, WaitsForNoLoadElsewhere)
{
    constexpr int kHostThreads = 1000;
    constexpr int kAtATime = 100;
    constexpr auto kLoadTime = 2000ms;
    // An end that waited would take the rest of the load. A release build ends each within a tenth of a second.
    constexpr auto kLongestEnd = kLoadTime / 4;

    ConstructingLoad loaded(0ms);
    EchoEvaluator& evaluator = loaded.Get();
    ConstructingLoad slowLoad(kLoadTime);
    Await(evaluator.QueueFeatures(MakeRequest(0)));
    std::chrono::steady_clock::duration longestEnd{};
    for (int round = 0; round < kHostThreads / kAtATime; ++round) {
        std::vector<std::thread> threads;
        std::vector<std::chrono::steady_clock::time_point> returns(kAtATime);
        for (int index = 0; index < kAtATime; ++index) {
            threads.emplace_back([&evaluator, index, &returns] {
                EXPECT_EQ(NumberOf(Await(evaluator.QueueFeatures(MakeRequest(index)))), index);
                returns[index] = std::chrono::steady_clock::now();
            });
        }
        for (int index = 0; index < kAtATime; ++index) {
            threads[index].join();
            longestEnd = std::max(longestEnd, std::chrono::steady_clock::now() - returns[index]);
        }
    }
    EXPECT_FALSE(slowLoad.HasLoaded()) << "the threads ended while the other evaluator loaded";
    EXPECT_LT(longestEnd, kLongestEnd);
}

/// Made before its thread first calls the library, so destroyed after whatever that call leaves on the thread.
struct LoadsAtItsThreadsEnd {
    ~LoadsAtItsThreadsEnd() { const ConstructingLoad load(0ms); }
};

TEST(HostThreadEnd, LetsAThreadLocalLoadInOnlyItsOwnTime)
{
    constexpr auto kLongestEnd = 1s;

    ConstructingLoad loaded(0ms);
    EchoEvaluator& evaluator = loaded.Get();
    const auto start = std::chrono::steady_clock::now();
    std::thread([&evaluator] {
        thread_local const LoadsAtItsThreadsEnd loadsAtTheEnd;
        static_cast<void>(loadsAtTheEnd);
        Await(evaluator.QueueFeatures(MakeRequest(1)));
    }).join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, kLongestEnd);
}

} // namespace
} // namespace quvml::tests
