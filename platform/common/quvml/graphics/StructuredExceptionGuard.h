#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace quvml::graphics {

/// Runs `body` on the calling thread and survives the machine exceptions (an access violation in a driver, say) that
/// `filter` chooses. The filter is given the exception's code and must not throw; it answers 1 to handle the exception
/// and 0 to pass it on to the handlers further out.
///
/// Returns the code of the exception that was handled, or nothing when the body completed. A handled exception abandons
/// the body where it stood: don't count on the destructors of its locals. A C++ exception of the body doesn't reach the
/// filter; it is thrown again once the guard is left.
///
/// Only Windows has such exceptions. Elsewhere this just calls the body.
std::optional<std::uint32_t> RunGuarded(const std::function<void()>& body,
                                        const std::function<int(std::uint32_t code)>& filter);

} // namespace quvml::graphics
