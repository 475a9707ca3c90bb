#pragma once

#include <quvcore/async/Future.h>
#include <quvcore/async/WaitFor.h>
#include <quvcore/config/Exceptions.h>
#include <quvcore/threads/Gate.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

namespace support {

/// For waits that are expected to succeed: reached only by a failing test, however loaded the machine.
inline constexpr std::chrono::seconds kPatience(60);

[[nodiscard]] inline bool Pass(quvcore::threads::Gate& gate)
{
    return gate.PassThroughUntil(std::chrono::steady_clock::now() + kPatience);
}

/// Waits, and returns the value or throws the failure.
template <class T>
T Await(const quvcore::async::Future<T>& future)
{
    EXPECT_TRUE(quvcore::async::WaitFor(future, kPatience));
    return future.GetReadyValue();
}

template <class T>
quvcore::Result AwaitResult(const quvcore::async::Future<T>& future)
{
    EXPECT_TRUE(quvcore::async::WaitFor(future, kPatience));
    return future.GetResult();
}

/// Waits, and returns the message of the failure; empty when there is none.
template <class T>
std::string AwaitMessage(const quvcore::async::Future<T>& future)
{
    try {
        Await(future);
        return {};
    } catch (const std::exception& error) {
        return error.what();
    }
}

/// Matches a callable that throws an `Exception` with this code.
template <class Exception = quvcore::config::quv_exception>
auto ThrowsResult(quvcore::Result result)
{
    return testing::Throws<Exception>(testing::Property(&quvcore::config::quv_exception::GetResult, result));
}

/// The lines of a log that begin with `prefix`, without it, in their order.
inline std::vector<std::string> LinesAfter(const std::string& log, const std::string& prefix)
{
    std::vector<std::string> lines;
    std::istringstream stream(log);
    for (std::string line; std::getline(stream, line);) {
        if (line.starts_with(prefix)) {
            lines.push_back(line.substr(prefix.size()));
        }
    }
    return lines;
}

/// What all threads write to standard error, where logs, traces and assertions go, while `action` runs.
template <class Action>
std::string LogOf(Action action)
{
    testing::internal::CaptureStderr();
    try {
        action();
    } catch (...) {
        testing::internal::GetCapturedStderr();
        throw;
    }
    return testing::internal::GetCapturedStderr();
}

} // namespace support
