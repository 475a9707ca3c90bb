/*
 * Runs a body under a C `__try` block that knows only a context pointer, so a `GuardedCall`
 * carries the callables in and the outcome out.
 */
#include <quvml/graphics/StructuredExceptionGuard.h>

#include "TryExcept.h"

#include <exception>

namespace quvml::graphics {
namespace {

struct GuardedCall {
    const std::function<void()>& mBody;
    const std::function<int(std::uint32_t)>& mFilter;
    std::exception_ptr mThrown = nullptr;
    std::uint32_t mCode = 0;
};

void RunBody(void* context)
{
    auto& call = *static_cast<GuardedCall*>(context);
    try {
        call.mBody();
    } catch (...) {
        // Kept for `RunGuarded` to rethrow, so that no C++ exception unwinds through the C frame.
        call.mThrown = std::current_exception();
    }
}

int RunFilter(void* context, unsigned long code) noexcept
{
    auto& call = *static_cast<GuardedCall*>(context);
    call.mCode = code;
    return call.mFilter(call.mCode);
}

} // namespace

std::optional<std::uint32_t> RunGuarded(const std::function<void()>& body,
                                        const std::function<int(std::uint32_t code)>& filter)
{
    GuardedCall call{body, filter};
    if (QuvmlTryExcept(RunBody, RunFilter, &call) == 0) {
        // Set by `RunFilter`, which has run whenever the result is 0.
        return call.mCode;
    }
    if (call.mThrown) {
        std::rethrow_exception(call.mThrown);
    }
    return std::nullopt;
}

} // namespace quvml::graphics
