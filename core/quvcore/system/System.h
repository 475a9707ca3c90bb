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
void SetProcessExitHandler(void (*handler)());

/// Keeps the shared library that holds `address` loaded until the process ends. A library whose code our threads may
/// still be running needs this.
QUVCORE_API void PinLibraryOf(const void* address);

/// Loads a shared library for the rest of the process. A relative path starts at the executable's folder. Throws a
/// `quv_exception` with the system's reason.
QUVCORE_API void LoadSharedLibrary(const std::filesystem::path& path);

} // namespace quvcore::system
