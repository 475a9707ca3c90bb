#pragma once

#include <quvcore/config/Export.h>
#include <quvcore/string/UTF8String.h>
#include <quvcore/utility/StringValue.h>

#include <cstdint>
#include <exception>

namespace quvcore::logging {

/// Writes one line to standard error: the context, the exception's message and its result code. `outLine`, if given,
/// receives the line as well. Any thread.
QUVCORE_API void LogException(const std::exception_ptr& exception, const utility::StringValue& context,
                              UTF8String* outLine = nullptr) noexcept;

/// The same for a plain text as context. It does not even throw when there is no memory left to copy that.
QUVCORE_API void LogException(const std::exception_ptr& exception, const char* context) noexcept;

/// The same for the code of a machine exception, such as an access violation.
QUVCORE_API void LogMachineException(std::uint32_t code, const utility::StringValue& context,
                                     UTF8String* outLine = nullptr) noexcept;

} // namespace quvcore::logging
