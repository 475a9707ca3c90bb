/*
 * Writes failed assertions to standard error and counts the scopes that silence them. Each scope
 * raises the count for its lifetime, and a report is made only at zero.
 */
#include <quvcore/debug/Assert.h>

#include <quvcore/logging/StandardError.h>
#include <quvcore/string/UTF8String.h>

#include <atomic>
#include <initializer_list>
#include <string_view>

namespace quvcore::debug {
namespace {

// A count rather than a flag, so that the end of an inner scope leaves an outer one in force.
std::atomic<int> gDisablingScopes = 0;

} // namespace

bool DoSimpleAssert(const char* file, int line, const char* function, const char* expression,
                    const char* message) noexcept
{
    if (gDisablingScopes > 0) {
        return false;
    }
    try {
        UTF8StringStream report;
        report << file << ':' << line << ": " << function << ": Assertion `" << expression << "` failed: " << message
               << '\n';
        logging::WriteToStandardError(AsStringView(report.str()));
    } catch (...) {
        // Views of the given texts need no allocation; the file and line are left out.
        for (const std::string_view part :
             {std::string_view(function), std::string_view(": Assertion `"), std::string_view(expression),
              std::string_view("` failed: "), std::string_view(message), std::string_view("\n")}) {
            logging::WriteToStandardError(part);
        }
    }
    return true;
}

ScDisableAsserts::ScDisableAsserts()
{
    ++gDisablingScopes;
}

ScDisableAsserts::~ScDisableAsserts()
{
    --gDisablingScopes;
}

} // namespace quvcore::debug
