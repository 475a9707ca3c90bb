#include <quvcore/threads/RecursiveMutex.h>

#include <quvcore/logging/StandardError.h>
#include <quvcore/threads/internal/Waiting.h>

#include <string>

namespace quvcore::threads {

void RecursiveMutex::Lock(const char* label, std::chrono::milliseconds patience)
{
    // The system clock, because ThreadSanitizer does not see a lock that is timed by the steady one.
    if (internal::SpinUntil<internal::Awaiting::kRelease>([this] { return mMutex.try_lock(); }) ||
        mMutex.try_lock_until(std::chrono::system_clock::now() + patience)) {
        return;
    }
    logging::WriteToStandardError(std::string(label) + ": still waiting for " + mName + " after " +
                                  std::to_string(patience.count()) + " ms\n");
    mMutex.lock();
}

void RecursiveMutex::Unlock() noexcept
{
    mMutex.unlock();
}

} // namespace quvcore::threads
