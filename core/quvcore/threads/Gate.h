#pragma once

#include <quvcore/config/Export.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quvcore::threads {

/// A flag that threads can wait for. It starts closed, and passing through does not close it. Any thread.
class QUVCORE_API Gate {
public:
    void Open();
    void Close() noexcept;

    /// Blocks until the gate is open (true) or the deadline has passed (false).
    bool PassThroughUntil(std::chrono::steady_clock::time_point deadline);

private:
    /// Pairs an opening with the sleepers, who wait on `mOpened` under it; the flag itself is atomic. Held only to open
    /// and to wait: nothing is called under it, and no other lock is taken.
    std::mutex mMutex;
    std::condition_variable mOpened;
    std::atomic<bool> mIsOpen = false;
};

} // namespace quvcore::threads
