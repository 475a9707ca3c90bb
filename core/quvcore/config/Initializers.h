#pragma once

#include <quvcore/config/Export.h>
#include <quvcore/config/Result.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace quvcore::config {

/// Who runs an initializer. So far that is always the host, through `RunInitializers`.
enum class EInitializerContextFlags : std::uint32_t { kHost = 4 };

/// Names the initializers that have to run first. A trailing `*` matches every name with that prefix.
struct DependencyNamePacket {
    static constexpr std::uint8_t kOptional = 0;
    /// At least one initializer must match the name.
    static constexpr std::uint8_t kRequired = 1;

    std::uint8_t mFlag = kOptional;
    const char* mName = nullptr;
};

/// Unused entries have no name.
using Dependencies = std::array<DependencyNamePacket, 16>;

namespace detail {
struct Initializer;
}

/// Keeps one initializer registered for as long as it lives, normally as a static object of a library.
///
/// Construction copies its arguments and runs nothing. If `init` has succeeded, destruction calls `stop` and then
/// `terminate`, which must not throw. Each of the three functions may be empty.
class QUVCORE_API InitializerRegistrar {
public:
    InitializerRegistrar(const char* name, EInitializerContextFlags flags, const std::function<bool()>& init,
                         const std::function<void()>& stop, const std::function<void()>& terminate,
                         const Dependencies& dependencies);
    virtual ~InitializerRegistrar();

    InitializerRegistrar(const InitializerRegistrar&) = delete;
    InitializerRegistrar& operator=(const InitializerRegistrar&) = delete;

private:
    std::shared_ptr<detail::Initializer> mInitializer;
};

/// Runs, on the calling thread, each registered initializer that has not run yet, after those it depends on.
///
/// Returns `eInitializerFailed` when an initializer has returned false or thrown, now or in an earlier call, lacks a
/// required dependency or is part of a cycle. The cause is logged and its dependants are skipped; the others still
/// run. Any thread, any number of times, but not from the constructor of a static object.
[[nodiscard]] QUVCORE_API Result RunInitializers();

} // namespace quvcore::config
