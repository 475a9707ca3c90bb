#include <quvcore/debug/Assert.h>

#include <quvcore/logging/StandardError.h>
#include <quvcore/string/UTF8String.h>

#include <atomic>

namespace quvcore::debug {
namespace {

std::atomic<int> gDisablingScopes = 0;

} // namespace

bool DoSimpleAssert(const char* file, int line, const char* function, const char* expression, const char* message)
{
    if (gDisablingScopes > 0) {
        return false;
    }
    UTF8StringStream report;
    report << file << ':' << line << ": " << function << ": Assertion `" << expression << "` failed: " << message
           << '\n';
    logging::WriteToStandardError(AsStringView(report.str()));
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
