#pragma once

#include <cstdint>

namespace quvcore {

/// A result code: success when it is not negative. An HRESULT is a valid one.
using Result = std::int32_t;

inline constexpr Result kSuccess = 0;

constexpr bool ResultSucceeded(Result result)
{
    return result >= 0;
}

namespace config {

inline constexpr auto eClassNotFound = static_cast<Result>(0xA00F0001);
inline constexpr auto eClassAlreadyRegistered = static_cast<Result>(0xA00F0002);
inline constexpr auto eUnsupportedType = static_cast<Result>(0xA00F000E);
inline constexpr auto eNullPointer = static_cast<Result>(0xF8650001);
inline constexpr auto eInvalidArgument = static_cast<Result>(0xF8650002);
inline constexpr auto eFileUnreadable = static_cast<Result>(0xF8650003);
inline constexpr auto eInitializerFailed = static_cast<Result>(0xF8650004);
/// A failure without a code of its own, such as an exception of another library.
inline constexpr auto eGenericFailure = static_cast<Result>(0xF865001E);
inline constexpr auto eBadAllocException = static_cast<Result>(0xF8650032);

} // namespace config
} // namespace quvcore
