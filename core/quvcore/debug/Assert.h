#pragma once

#include <quvcore/config/Export.h>

namespace quvcore::debug {

/// Reports a failed assertion on standard error and returns whether to break into a debugger: true, unless
/// assertions are disabled, in which case nothing is reported either. It never ends the process, and never throws:
/// without memory for the report it writes the report's parts one after the other.
QUVCORE_API bool DoSimpleAssert(const char* file, int line, const char* function, const char* expression,
                                const char* message) noexcept;

/// False when it cannot tell, as when there is no memory to find out: a failed assertion is then only reported.
QUVCORE_API bool IsDebuggerAttached() noexcept;
QUVCORE_API void BreakIntoDebugger();

/// Disables assertions on all threads while it lives. Scopes may nest and overlap.
class QUVCORE_API ScDisableAsserts {
public:
    ScDisableAsserts();
    ~ScDisableAsserts();

    ScDisableAsserts(const ScDisableAsserts&) = delete;
    ScDisableAsserts& operator=(const ScDisableAsserts&) = delete;
};

} // namespace quvcore::debug

/// Reports when `condition` is false, breaks into a debugger if one is attached, and carries on. In every build.
#define QUVCORE_ASSERT(condition, function, message)                                                               \
    do {                                                                                                           \
        if (!(condition) && ::quvcore::debug::DoSimpleAssert(__FILE__, __LINE__, function, #condition, message) && \
            ::quvcore::debug::IsDebuggerAttached()) {                                                              \
            ::quvcore::debug::BreakIntoDebugger();                                                                 \
        }                                                                                                          \
    } while (false)
