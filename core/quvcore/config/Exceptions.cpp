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
    return {ToUTF8String(what()), string::ToHex(static_cast<std::uint32_t>(mResult))};
}

Result ExtractResultFromException(const std::exception_ptr& exception) noexcept
{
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

void DoThrowNullPtrException(const UTF8String& typeName)
{
    throw quv_exception(std::string("Null pointer to ").append(AsStringView(typeName)), eNullPointer);
}

} // namespace quvcore::config
