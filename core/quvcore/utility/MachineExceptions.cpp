#include <quvcore/utility/MachineExceptions.h>

#include <quvcore/logging/Logging.h>

namespace quvcore::utility::exceptions {

int InternalHiddenFilterWindowsSEHException(std::uint32_t code, bool report, const char* file, int line,
                                            const char* function)
{
    constexpr std::uint32_t kBreakpoint = 0x80000003;
    constexpr std::uint32_t kSingleStep = 0x80000004;
    constexpr std::uint32_t kSeverityMask = 0x80000000;

    if (report) {
        UTF8StringStream place;
        place << file << ':' << line;
        logging::LogMachineException(code, {ToUTF8String(function), place.str()});
    }
    // Codes without the severity bit are notices, such as the one that tells a debugger a thread's name.
    const bool isForDebugger = code == kBreakpoint || code == kSingleStep || (code & kSeverityMask) == 0;
    return isForDebugger ? kPassOn : kHandle;
}

} // namespace quvcore::utility::exceptions
