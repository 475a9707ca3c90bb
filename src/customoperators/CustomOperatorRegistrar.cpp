#include <quvml/CustomOpRegistrar.h>

#include "customoperators/CustomOperatorRegistry.h"

#include <quvcore/debug/Assert.h>
#include <quvcore/threads/RecursiveMutex.h>

#include <atomic>
#include <utility>

namespace quvml::customoperators {
namespace {

using quvcore::threads::RecursiveMutex;
using quvcore::threads::ScopedLock;

std::atomic<bool> gIsClosed = false;

CustomOpRegistry& GetCustomOpRegistry()
{
    static CustomOpRegistry registry(quvcore::allocator::kInitialBucketCount);
    return registry;
}

RecursiveMutex& GetCustomOpRegistryMutex()
{
    // Guards the registry. Held only to add an entry and to copy the registry, which allocate; the first use constructs
    // the registry under it, and so enters its destructor in the exit list. No other lock is taken under it.
    static RecursiveMutex mutex;
    return mutex;
}

} // namespace

CustomOpRegistrar::CustomOpRegistrar(ImmutableString name, Guid id)
{
    constexpr const char* kFunction = "quvml::customoperators::CustomOpRegistrar::CustomOpRegistrar";

    bool didInsertCustomOp = false;
    if (!gIsClosed) {
        const ScopedLock lock(GetCustomOpRegistryMutex(), kFunction);
        didInsertCustomOp = GetCustomOpRegistry().try_emplace(std::move(name), id).second;
    }
    QUVCORE_ASSERT(didInsertCustomOp, kFunction, "Failed to register custom operator");
}

CustomOpRegistrar& CustomOpRegistrar::operator=(const CustomOpRegistrar&) = default;

bool CloseCustomOpRegistration()
{
    return gIsClosed.exchange(true);
}

CustomOpRegistry GetRegisteredCustomOps()
{
    const ScopedLock lock(GetCustomOpRegistryMutex(), "quvml::customoperators::GetRegisteredCustomOps");
    return GetCustomOpRegistry();
}

} // namespace quvml::customoperators
