#pragma once

#include "utility/Prefetch.h"

#include <quvml/CoreTypes.h>

#include <onnxruntime_cxx_api.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quvml::ort {

/// Lets a busy worker release the output values that it has made, or give them to its next runs to fill again.
///
/// Releasing a value on another thread makes that thread and the worker contend inside the runtime's allocators, which
/// can cost more than a small prediction. So while the worker goes from one prediction to the next, a value whose last
/// holder has gone waits here for one of the next predictions to end, or for the worker to go idle. At all other times
/// it is released at once. A value shared for a slot is kept instead, one for each slot, until a run takes it as the
/// memory of its output: making and releasing an output costs a small prediction more than filling one.
///
/// A dropped value comes back without a lock: its loan joins a list whose head is one atomic word, which only the
/// worker takes, whole, however many have come back. The operations belong to the worker, and the destruction follows
/// its last one, on any thread. The values may be dropped anywhere and at any time, also after the destruction, when
/// they are released at once.
class OutputReturns {
public:
    OutputReturns();
    /// Closes, as a worker that goes idle does.
    ~OutputReturns();

    OutputReturns(const OutputReturns&) = delete;
    OutputReturns& operator=(const OutputReturns&) = delete;

    /// A value shared without a slot is released when it comes back.
    static constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);

    /// Gives `value` shared ownership, takes what has come back, and expects to be called again soon. Once its last
    /// holder has gone, a value shared for `slot` may be kept for `TakeKept`.
    std::shared_ptr<Ort::Value> Share(Ort::Value value, std::size_t slot = kNoSlot);

    /// Has the processor fetch the head of the list of returns, which the hosts' threads write as they return values,
    /// for a `TakeKept` soon after.
    void PrefetchReturned() const noexcept { utility::Prefetch(mReturned.get()); }

    /// A value of `slot` that has come back, with all that its holders wrote in it, or null when there is none.
    Ort::Value TakeKept(std::size_t slot);

    /// Releases what has been kept, and keeps nothing from now on: the runtime has refused a kept value, whose output
    /// need not have its declared shape.
    void StopKeeping() noexcept;

    /// The worker is going idle: releases what has come back and what has been kept, and accepts nothing more until
    /// the next `Share`.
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

    /// Takes the values of a list taken whole: keeps each that has a free slot and releases the others. Keeps the
    /// loans for reuse.
    void Collect(std::uintptr_t list) noexcept;
    /// Collects what has come back, if anything has.
    void CollectReturned() noexcept;

    std::shared_ptr<ReturnList> mReturned;
    /// The worker's own: loans without a value, each holding `mReturned`, linked through their next loan.
    Loan* mSpares = nullptr;
    std::size_t mSpareCount = 0;
    /// The worker's own: by slot, a value that has come back, or null. It grows with `Share` only while `mIsKeeping`,
    /// so once that is false, nothing comes into it.
    Vector<Ort::Value> mKept;
    bool mIsKeeping = true;
};

} // namespace quvml::ort
