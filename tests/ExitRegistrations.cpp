#include "tests/ExitRegistrations.h"

#include <quvcore/config/Export.h>

#include <dlfcn.h>

#include <atomic>

namespace {

std::atomic<long> gRegistrations = 0;

} // namespace

/// The program exports it, so that every library's registrations come here on their way to the C library.
extern "C" QUVCORE_EXPORT int __cxa_atexit(void (*function)(void*), void* argument, void* library)
{
    using Register = int (*)(void (*)(void*), void*, void*);
    static const auto registerNext = reinterpret_cast<Register>(dlsym(RTLD_NEXT, "__cxa_atexit"));
    gRegistrations.fetch_add(1, std::memory_order_relaxed);
    return registerNext(function, argument, library);
}

long support::CountExitRegistrations()
{
    return gRegistrations.load(std::memory_order_relaxed);
}
