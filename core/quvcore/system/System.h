#pragma once

#include <quvcore/config/Export.h>

#include <filesystem>
#include <string>

/// What the core library needs of the operating system. Each system has one source file.
namespace quvcore::system {

std::filesystem::path GetExecutablePath();

/// Names the calling thread for debuggers and profilers, as far as the system has room for the name.
void SetCurrentThreadName(const std::string& name);

/// Has `handler` called when the process exits normally, while its other threads still run and as far ahead of the
/// destruction of static objects as the system allows. It may be called more than once. There is one handler.
///
/// An exit on the main thread, or on a thread that `WatchCurrentThreadForExit` has watched, calls it before any static
/// object is destroyed. An exit on another thread may call it only once the statics constructed after the last call
/// of this or of `MoveExitHandlerPastStatics` are gone.
void SetProcessExitHandler(void (*handler)());

/// Has the handler called before the static objects constructed so far are destroyed, whichever thread exits. Each call
/// holds an entry of the exit list, a few bytes, until the process ends, so the caller bounds the number of calls.
void MoveExitHandlerPastStatics();

/// Has the handler called first of all when the calling thread calls `exit`. It is called as well when the thread
/// ends in any other way, and must then find nothing to do.
void WatchCurrentThreadForExit();

/// For a thread of the host's, whose end need not be the process's: when it ends, `ending` is called before any static
/// object is destroyed and before the exit list runs, even if it ends by `exit`; then `endedWithoutExit`, once the
/// thread's other thread-local objects are gone, unless it was by `exit`. `ending` may move the handler, which then
/// comes first in an exit. The first call on a thread counts, and every call passes the same functions. Nothing
/// happens on a thread that `WatchCurrentThreadForExit` has watched, in a forked child, or on a system that destroys a
/// thread's objects only after the exit list (Windows).
void WatchHostThreadForExit(void (*ending)(), void (*endedWithoutExit)());

/// Keeps the shared library that holds `address` loaded until the process ends. A library whose code our threads may
/// still be running needs this.
QUVCORE_API void PinLibraryOf(const void* address);

/// Loads a shared library for the rest of the process. A relative path starts at the executable's folder. Throws a
/// `quv_exception` with the system's reason.
QUVCORE_API void LoadSharedLibrary(const std::filesystem::path& path);

} // namespace quvcore::system
