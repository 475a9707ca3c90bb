/*
 * Runs the body unguarded: the filter is never called, and an exception passes to the caller.
 */
#include <quvml/graphics/StructuredExceptionGuard.h>

namespace quvml::graphics {

std::optional<std::uint32_t> RunGuarded(const std::function<void()>& body,
                                        const std::function<int(std::uint32_t code)>& /*filter*/)
{
    body();
    return std::nullopt;
}

} // namespace quvml::graphics
