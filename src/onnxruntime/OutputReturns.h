#pragma once

#include <quvml/CoreTypes.h>

#include <onnxruntime_cxx_api.h>

#include <memory>
#include <mutex>

namespace quvml::ort {

/// Lets a busy worker release the output values that it has made.
///
/// Releasing a value on another thread makes that thread and the worker contend inside the runtime's allocators, which
/// can cost more than a small prediction. So while the worker goes from one prediction to the next, a value whose last
/// holder has gone waits here for one of the next predictions to end, or for the worker to go idle. At all other times
/// it is released at once.
///
/// It must be owned by a shared pointer. Both operations belong to the worker; the values may be dropped anywhere.
class OutputReturns : public std::enable_shared_from_this<OutputReturns> {
public:
    OutputReturns();

    /// Gives `value` shared ownership, releases what has come back, and expects to be called again soon.
    std::shared_ptr<Ort::Value> Share(Ort::Value value);

    /// The worker is going idle: releases what has come back, and accepts nothing more until the next `Share`.
    void Close();

private:
    struct Loan;

    /// Guards `mIsOpen` and `mReturned`. Held only to hand a value back within the reserved room and to swap the two
    /// lists: nothing is allocated or released under it, and no other lock is taken. A loan's end and `Share` only
    /// try it, so that they never wait.
    std::mutex mMutex;
    bool mIsOpen = false;
    Vector<Ort::Value> mReturned;
    /// The worker's own. It trades places with `mReturned`, so that values are released outside the lock.
    Vector<Ort::Value> mCollected;
};

} // namespace quvml::ort
