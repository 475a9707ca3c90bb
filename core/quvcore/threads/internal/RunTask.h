#pragma once

#include <quvcore/logging/Logging.h>

#include <exception>

namespace quvcore::threads::internal {

/// Calls `task` and logs what it throws.
template <class Function>
void RunTask(const Function& task) noexcept
{
    try {
        task();
    } catch (...) {
        logging::LogException(std::current_exception(), "quvcore::threads::AsyncExecutor");
    }
}

} // namespace quvcore::threads::internal
