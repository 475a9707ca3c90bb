#pragma once

#include <quvcore/config/Exceptions.h>
#include <quvcore/config/Result.h>

namespace quvcore::async {

inline constexpr auto eBrokenPromise = static_cast<Result>(0xF3610001);
inline constexpr auto eFutureNotReady = static_cast<Result>(0xF3610002);
inline constexpr auto eExecutorIsTerminated = static_cast<Result>(0xF3610003);
inline constexpr auto eFutureIsCancelled = static_cast<Result>(0xF3610004);

/// The base of the errors that the futures themselves raise.
class Exception : public config::quv_exception {
public:
    using quv_exception::quv_exception;
};

/// The last promise went away without a result.
class BrokenPromiseException : public Exception {
public:
    BrokenPromiseException() : Exception("Future: Broken Promise", eBrokenPromise) {}
};

/// A result was read before it was there.
class FutureNotReadyException : public Exception {
public:
    FutureNotReadyException() : Exception("Future: Not Ready", eFutureNotReady) {}
};

/// The executor refused the call.
class ExecutorIsTerminatedException : public Exception {
public:
    ExecutorIsTerminatedException() : Exception("Executor Is Terminated", eExecutorIsTerminated) {}
};

/// The future is empty, or the one that it waited for is gone.
class FutureIsCancelledException : public Exception {
public:
    FutureIsCancelledException() : Exception("Future Is Cancelled", eFutureIsCancelled) {}
};

} // namespace quvcore::async
