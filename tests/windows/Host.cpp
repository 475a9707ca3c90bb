// usage: host <workload> return|ExitProcess|FreeLibrary|ExitOnThread [plug-in]
//
// Runs a function of Workloads.cpp, which is in the plug-in or else linked in, and ends in the given way.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace {

/// Unlike 0, not a status that a process gets by accident.
constexpr int kOwnStatus = 42;

void Require(bool condition, const char* failure)
{
    if (!condition) {
        throw std::runtime_error(failure);
    }
}

HMODULE RunWorkload(const char* name, const char* plugIn)
{
    const HMODULE module = plugIn != nullptr ? LoadLibraryA(plugIn) : GetModuleHandleA(nullptr);
    Require(module != nullptr, "The plug-in does not load");
    const FARPROC workload = GetProcAddress(module, name);
    Require(workload != nullptr, "There is no such workload");
    reinterpret_cast<void (*)()>(workload)();
    return module;
}

void RunAndUnload(const char* workload, const char* plugIn)
{
    Require(GetModuleHandleA("quvcore.dll") == nullptr, "The host itself keeps the library loaded");
    // The second time, the library is there already.
    for (int round = 0; round < 2; ++round) {
        FreeLibrary(RunWorkload(workload, plugIn));
        Require(GetModuleHandleA(plugIn) == nullptr, "The plug-in stays loaded");
        Require(GetModuleHandleA("quvmachinelearning.dll") != nullptr, "The library has gone from under its threads");
    }
}

} // namespace

int main(int argc, char** argv)
{
    try {
        Require(argc >= 3, "Too few arguments");
        const std::string_view ending = argv[2];
        if (ending == "FreeLibrary") {
            RunAndUnload(argv[1], argv[3]);
        } else {
            RunWorkload(argv[1], argv[3]);
        }
        if (ending == "ExitProcess") {
            ExitProcess(kOwnStatus);
        }
        if (ending == "ExitOnThread") {
            std::thread([] { std::exit(kOwnStatus); }).join();
        }
        return kOwnStatus;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return EXIT_FAILURE;
    }
}
