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

/// Whether an exit destroys the statics of shared libraries while the process's other threads still run. Not on
/// Windows, which ends the other threads first.
bool ExitDestroysLibraryStaticsUnderOtherThreads();

/// Has the handler called first of all when the calling thread calls `exit`. It is called as well when the thread
/// ends in any other way, and must then find nothing to do.
void WatchCurrentThreadForExit();

/// Keeps the shared library that holds `address` loaded until the process ends. A library whose code our threads may
/// still be running needs this.
QUVCORE_API void PinLibraryOf(const void* address);

/// Loads a shared library for the rest of the process. A relative path starts at the executable's folder. Throws a
/// `quv_exception` with the system's reason.
QUVCORE_API void LoadSharedLibrary(const std::filesystem::path& path);

} // namespace quvcore::system
