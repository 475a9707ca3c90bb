#include "tests/ExitRegistrations.h"
#include "tests/Support.h"

#include <quvcore/threads/AsyncThreadedExecutor.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

// A flag of googletest's that its public headers leave out.
GTEST_DECLARE_bool_(death_test_use_fork);

namespace quvcore::threads {
namespace {

using namespace support;

/// Unlike any status that the C library or a sanitizer ends a process with.
constexpr int kOwnStatus = 42;

/// Constructed after the executors began, as a library constructs its own on first use. Destroyed under a task, it
/// ends the process with another status.
struct LateStatic {
    std::atomic<bool> mIsInUse = false;

    ~LateStatic()
    {
        if (mIsInUse) {
            std::fputs("a static object was destroyed under a running task\n", stderr);
            std::_Exit(EXIT_FAILURE);
        }
    }
};

/// Has a task use a late static until the exit begins, and `exitElsewhere` end the process from another thread.
void ExitWhileATaskUsesALateStatic(void (*exitElsewhere)())
{
    static Gate started;
    const auto worker = CreateAsyncThreadedExecutor("worker", 1);
    static LateStatic late;
    CallAsync(worker, [] {
        late.mIsInUse = true;
        started.Open();
        while (!IsProcessExiting()) {
            std::this_thread::yield();
        }
        late.mIsInUse = false;
    });
    if (Pass(started)) {
        exitElsewhere();
        std::this_thread::sleep_for(kPatience);
    }
}

/// A death test's child process starts afresh rather than as a copy of this one, whose threads it would lack. It is
/// forked first, because the clone that would start it trips over AddressSanitizer's stacks.
void StartChildrenAfresh()
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GTEST_FLAG_SET(death_test_use_fork, true);
}

struct ExitCase {
    const char* mName;
    void (*mExit)();
};

TEST(ProcessExit, OnAnyThreadStopsTheTasksBeforeTheStaticsTheyUse)
{
    const ExitCase cases[] = {
        {"in a task on another executor's thread",
         [] { CallAsync(async::GetDefaultExecutor(), [] { std::exit(kOwnStatus); }); }},
        {"on a thread of the host's own, once the code that made the static has said so",
         [] {
             {
                 const ScopedStaticConstruction afterTheStatic;
             }
             std::thread([] { std::exit(kOwnStatus); }).detach();
         }},
    };
    StartChildrenAfresh();
    for (const auto& [name, exitElsewhere] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EXIT(ExitWhileATaskUsesALateStatic(exitElsewhere), testing::ExitedWithCode(kOwnStatus), "");
    }
}

/// Entries of the exit list that the executors may take for the life of the process, as their header promises.
constexpr long kMostExitEntries = 32;

TEST(ProcessExit, TakesABoundedNumberOfExitEntriesHoweverOftenStaticsAreConstructed)
{
    constexpr int kConstructions = 1000;

    // The executors' first use registers their exit handler, which is no move.
    GetCPUBoundExecutor();
    const long before = CountExitRegistrations();
    for (int round = 0; round < kConstructions; ++round) {
        const ScopedStaticConstruction construction;
    }
    EXPECT_LE(CountExitRegistrations() - before, kMostExitEntries);
}

/// Longer than the exit waits for a task that may run the host's code.
constexpr std::chrono::seconds kLongConstruction(12);

/// As a long load does: constructs a static in a scope that takes `kLongConstruction`, and uses it throughout.
void ConstructAndUseALateStatic(Gate& constructing)
{
    const ScopedStaticConstruction construction;
    static LateStatic constructed;
    constructed.mIsInUse = true;
    constructing.Open();
    std::this_thread::sleep_for(kLongConstruction);
    constructed.mIsInUse = false;
}

/// `std::exit` on the main thread while a task constructs a static, and goes on using it, for longer than the exit
/// waits for other tasks.
void ExitDuringALongConstruction()
{
    static Gate constructing;
    const auto worker = CreateAsyncThreadedExecutor("worker", 1);
    CallAsync(worker, [] { ConstructAndUseALateStatic(constructing); });
    if (Pass(constructing)) {
        std::exit(kOwnStatus);
    }
}

TEST(ProcessExit, WaitsForARunningConstructionAsLongAsItTakes)
{
    StartChildrenAfresh();
    EXPECT_EXIT(ExitDuringALongConstruction(), testing::ExitedWithCode(kOwnStatus), "");
}

} // namespace
} // namespace quvcore::threads
