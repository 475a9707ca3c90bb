/*
 * Turns errors into result codes and back. Exceptions carry a `Result` beside their text, both the
 * structured and the one-line form go through `FormatStringValue`, and
 * `ExtractResultFromException` reads the code back. The exception for exhausted memory is made
 * ahead, because there may be no memory for it when it is needed.
 */
#include <quvcore/config/Exceptions.h>

#include <quvcore/string/Conversions.h>

#include <new>

namespace quvcore::config {

quv_exception::quv_exception(Result result) : quv_exception(std::string(), result) {}

quv_exception::quv_exception(const std::string& message, Result result) : std::runtime_error(message), mResult(result)
{}

UTF8String quv_exception::FormatErrorMessage() const
{
    return FormatStringValue().ToUTF8();
}

utility::StringValue quv_exception::FormatStringValue() const
{
    // The cast keeps the bit pattern, so that a negative code such as `eNullPointer` is written
    // from 0xF8650001.
    return {ToUTF8String(what()), string::ToHex(static_cast<std::uint32_t>(mResult))};
}

Result ExtractResultFromException(const std::exception_ptr& exception) noexcept
{
    // Rethrowing a null pointer is undefined, so it is answered first.
    if (!exception) {
        return kSuccess;
    }
    try {
        std::rethrow_exception(exception);
    } catch (const quv_exception& error) {
        return error.GetResult();
    } catch (const std::bad_alloc&) {
        return eBadAllocException;
    } catch (...) {
        return eGenericFailure;
    }
}

namespace {

/// Never destroyed, so that the destructors of static objects may still use it.
const std::exception_ptr& MakeOutOfMemoryException()
{
    static const auto* const exception =
        new std::exception_ptr(std::make_exception_ptr(quv_exception("Out of memory", eBadAllocException)));
    return *exception;
}

/// While the library loads, when there is memory for it.
[[maybe_unused]] const bool kIsOutOfMemoryExceptionMade = MakeOutOfMemoryException() != nullptr;

} // namespace

const std::exception_ptr& GetOutOfMemoryException() noexcept
{
    return MakeOutOfMemoryException();
}

std::exception_ptr MakeExceptionOrOutOfMemory(const char* message, Result result) noexcept
{
    // Building the message string may throw, and leaving a `noexcept` function that way would end
    // the process.
    try {
        return std::make_exception_ptr(quv_exception(message, result));
    } catch (...) {
        return GetOutOfMemoryException();
    }
}

void DoThrowNullPtrException(const UTF8String& typeName)
{
    throw quv_exception(std::string("Null pointer to ").append(AsStringView(typeName)), eNullPointer);
}

} // namespace quvcore::config
