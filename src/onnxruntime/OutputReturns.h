#pragma once

#include <onnxruntime_cxx_api.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quvml::ort {

/// Lets a busy worker release the output values that it has made.
///
/// Releasing a value on another thread makes that thread and the worker contend inside the runtime's allocators, which
/// can cost more than a small prediction. So while the worker goes from one prediction to the next, a value whose last
/// holder has gone waits here for one of the next predictions to end, or for the worker to go idle. At all other times
/// it is released at once.
///
/// A dropped value comes back without a lock: its loan joins a list whose head is one atomic word, which only the
/// worker takes, whole, however many have come back. Both operations belong to the worker, and the destruction follows
/// its last one, on any thread. The values may be dropped anywhere and at any time, also after the destruction, when
/// they are released at once.
class OutputReturns {
public:
    OutputReturns();
    /// Closes, as a worker that goes idle does.
    ~OutputReturns();

    OutputReturns(const OutputReturns&) = delete;
    OutputReturns& operator=(const OutputReturns&) = delete;

    /// Gives `value` shared ownership, releases what has come back, and expects to be called again soon.
    std::shared_ptr<Ort::Value> Share(Ort::Value value);

    /// The worker is going idle: releases what has come back, and accepts nothing more until the next `Share`.
    void Close() noexcept;

private:
    struct Loan;

    /// The loans that have come back, linked from the newest, as the address of the first. `kClosed` is set in it while
    /// nothing is accepted. Each loan holds it, so that a value dropped after the destruction finds it closed.
    using ReturnList = std::atomic<std::uintptr_t>;

    static constexpr std::uintptr_t kClosed = 1;
    /// The most loans kept for reuse. A list of returns may be longer.
    static constexpr std::size_t kMostSpareLoans = 512;

    /// A dropped value's way back: into the list, or released here when the list is closed.
    static void Return(Loan* loan) noexcept;
    static void Destroy(Loan* loan) noexcept;

    /// Releases the values of a list taken whole, and keeps its loans for reuse.
    void Collect(std::uintptr_t list) noexcept;

    std::shared_ptr<ReturnList> mReturned;
    /// The worker's own: loans without a value, each holding `mReturned`, linked through their next loan.
    Loan* mSpares = nullptr;
    std::size_t mSpareCount = 0;
};

} // namespace quvml::ort
