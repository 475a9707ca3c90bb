#pragma once

#include <quvcore/config/Export.h>
#include <quvcore/threads/AsyncExecutor.h>

#include <boost/function.hpp>

#include <cstddef>
#include <memory>
#include <string>

namespace quvcore::threads {

/// The priority of an executor's threads. So far every thread runs at the system's normal priority.
enum class ThreadPriority { kNormal = 3 };

/// Further attributes of an executor's threads. So far every thread has the system's default attributes.
struct ThreadAttributes {};

/// An executor with threads of its own, which sleep while there is nothing to do.
///
/// Releasing the last reference never blocks, and is safe on one of its own threads and while it is paused: waiting
/// tasks are destroyed unrun, and each thread ends once its present task has.
class QUVCORE_API AsyncThreadedExecutor : public AsyncExecutor {
public:
    /// No further task starts until `Resume`. Running tasks go on, and posts are still accepted. Pauses do not nest.
    virtual void Pause() = 0;
    virtual void Resume() = 0;
};

/// Starts `threadCount` threads, at least one, named `name`. Each calls `onStart` first and `onStop` last, if given,
/// and holds an `allocator::MemoryRecycler::ThreadHand` throughout.
/// Throws `std::system_error` when the system has no thread to give.
QUVCORE_API std::shared_ptr<AsyncThreadedExecutor> CreateAsyncThreadedExecutor(
    const std::string& name, std::size_t threadCount, ThreadPriority priority = ThreadPriority::kNormal,
    const boost::function<void()>& onStart = {}, const boost::function<void()>& onStop = {},
    const ThreadAttributes& attributes = {});

} // namespace quvcore::threads
