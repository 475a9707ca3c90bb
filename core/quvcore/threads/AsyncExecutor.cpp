#include <quvcore/threads/AsyncExecutor.h>

#include <quvcore/threads/AsyncThreadedExecutor.h>
#include <quvcore/utility/CPUCount.h>

#include <algorithm>
#include <utility>

namespace quvcore {
namespace {

/// Never destroyed, so that the destructors of static objects can still post to it, and be refused.
const threads::AsyncExecutorPtr* CreateProcessWideExecutor(const std::string& name, unsigned threadCount)
{
    return new threads::AsyncExecutorPtr(threads::CreateAsyncThreadedExecutor(name, threadCount));
}

} // namespace

threads::AsyncExecutor::AsyncExecutor() = default;

threads::AsyncExecutor::~AsyncExecutor() = default;

bool threads::CallAsync(const AsyncExecutorPtr& executor, Task task, int priority)
{
    return executor && executor->Post(std::move(task), priority);
}

const threads::AsyncExecutorPtr& threads::GetCPUBoundExecutor()
{
    static const AsyncExecutorPtr* const executor = CreateProcessWideExecutor("quvcore_cpu", utility::CPUCount());
    return *executor;
}

const threads::AsyncExecutorPtr& async::GetDefaultExecutor()
{
    // A continuation may block, and must not hold up all others on a small machine.
    constexpr unsigned kFewestThreads = 4;
    static const threads::AsyncExecutorPtr* const executor =
        CreateProcessWideExecutor("quvcore_default", std::max(utility::CPUCount(), kFewestThreads));
    return *executor;
}

} // namespace quvcore
