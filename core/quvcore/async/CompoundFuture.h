#pragma once

#include <quvcore/async/Future.h>
#include <quvcore/config/Export.h>
#include <quvcore/threads/AsyncExecutor.h>

#include <memory>

namespace quvcore::async {

/// Tells when all of a set of futures are ready.
///
/// The completion future succeeds once the set is closed and every future in it is ready, failed or not. It keeps
/// them alive until then, so neither they nor this handle need be held. Any thread.
class QUVCORE_API CompoundFuture {
public:
    /// The completion future's continuations run on `executor`, or on the default one if that is empty.
    static CompoundFuture Create(threads::AsyncExecutorPtr executor);

    /// Returns false, and ignores the future, when the set is closed.
    bool AddFuture(UntypedFuture future);

    void Close();

    const Future<void>& GetCompletionFuture() const noexcept;

private:
    class Joiner;

    CompoundFuture(Future<void> completion, std::shared_ptr<Joiner> joiner);

    Future<void> mCompletion;
    std::shared_ptr<Joiner> mJoiner;
};

} // namespace quvcore::async
