#include <quvcore/logging/Logging.h>

#include <quvcore/config/Exceptions.h>
#include <quvcore/logging/StandardError.h>
#include <quvcore/string/Conversions.h>

#include <utility>

namespace quvcore::logging {
namespace {

UTF8String Describe(const std::exception_ptr& exception)
{
    if (!exception) {
        return ToUTF8String("No exception");
    }
    const Result result = config::ExtractResultFromException(exception);
    try {
        std::rethrow_exception(exception);
    } catch (const config::quv_exception& error) {
        return error.FormatErrorMessage();
    } catch (const std::exception& error) {
        return config::quv_exception(error.what(), result).FormatErrorMessage();
    } catch (...) {
        return config::quv_exception("Unknown exception", result).FormatErrorMessage();
    }
}

template <class Context, class Describer>
void Log(const Context& context, Describer describe, UTF8String* outLine) noexcept
{
    try {
        UTF8String line = utility::StringValue(context).ToUTF8() + ToUTF8String(": ") + describe() + ToUTF8String("\n");
        WriteToStandardError(AsStringView(line));
        if (outLine != nullptr) {
            *outLine = std::move(line);
        }
    } catch (...) {
        WriteToStandardError("quvcore: an exception could not be logged\n");
    }
}

} // namespace

void LogException(const std::exception_ptr& exception, const utility::StringValue& context,
                  UTF8String* outLine) noexcept
{
    const auto describe = [&] { return Describe(exception); };
    Log(context, describe, outLine);
}

void LogException(const std::exception_ptr& exception, const char* context) noexcept
{
    const auto describe = [&] { return Describe(exception); };
    Log(context, describe, nullptr);
}

void LogMachineException(std::uint32_t code, const utility::StringValue& context, UTF8String* outLine) noexcept
{
    const auto describe = [&] { return ToUTF8String("Machine exception ") + string::ToHex(code); };
    Log(context, describe, outLine);
}

} // namespace quvcore::logging
