#pragma once

#include <quvcore/config/Export.h>
#include <quvcore/config/Result.h>
#include <quvcore/string/UTF8String.h>
#include <quvcore/utility/StringValue.h>

#include <exception>
#include <stdexcept>
#include <string>

namespace quvcore::config {

/// The base of our exceptions: a message, which may be empty, and a result code.
class QUVCORE_API quv_exception : public std::runtime_error {
public:
    explicit quv_exception(Result result);
    quv_exception(const std::string& message, Result result);

    /// The message and the code on one line, as in "Future: Not Ready (0xF3610002)".
    virtual UTF8String FormatErrorMessage() const;

    /// The message as the text and the code as its detail.
    virtual utility::StringValue FormatStringValue() const;

    Result GetResult() const noexcept { return mResult; }

private:
    Result mResult;
};

/// `kSuccess` for no exception, the code that a `quv_exception` carries, `eBadAllocException` for `std::bad_alloc`
/// and `eGenericFailure` for anything else.
QUVCORE_API Result ExtractResultFromException(const std::exception_ptr& exception) noexcept;

/// A `quv_exception` with `eBadAllocException`, made when the library loads and never destroyed: it answers for an
/// error that there is no memory left to make, until the process has ended.
QUVCORE_API const std::exception_ptr& GetOutOfMemoryException() noexcept;

/// A new `quv_exception` of `message` and `result`, or `GetOutOfMemoryException()` when there is no memory to make one.
QUVCORE_API std::exception_ptr MakeExceptionOrOutOfMemory(const char* message, Result result) noexcept;

/// Throws a `quv_exception` with `eNullPointer` that names the type behind the empty reference.
[[noreturn]] QUVCORE_API void DoThrowNullPtrException(const UTF8String& typeName);

} // namespace quvcore::config
