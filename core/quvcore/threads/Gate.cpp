#include <quvcore/threads/Gate.h>

#include <quvcore/threads/internal/Waiting.h>

namespace quvcore::threads {

void Gate::Open()
{
    if (!mIsOpen) {
        const auto lock = internal::Acquire(mMutex);
        mIsOpen = true;
        mOpened.notify_all();
    }
}

void Gate::Close() noexcept
{
    mIsOpen = false;
}

bool Gate::PassThroughUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto isOpen = [this] { return mIsOpen.load(); };
    internal::SpinUntil(isOpen, deadline);
    // Locking even when it is open lets the opener finish, so the caller may destroy the gate next.
    auto lock = internal::Acquire(mMutex);
    return internal::SleepUntil(mOpened, lock, deadline, isOpen);
}

} // namespace quvcore::threads
