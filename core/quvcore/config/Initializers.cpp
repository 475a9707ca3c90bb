/*
 * Keeps a process-wide list of initializers and runs them in dependency order. A registrar adds
 * its entry when constructed; `RunInitializers` takes the run lock, copies the list and walks the
 * copy depth first, so that dependencies run before their dependants. Errors are caught at the
 * initializer they belong to, logged, and turned into a false answer that makes its dependants
 * skip. The outcome stays in the shared entry, where later runs and the registrar's destructor
 * read it.
 */
#include <quvcore/config/Initializers.h>

#include <quvcore/config/Exceptions.h>
#include <quvcore/logging/Logging.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quvcore::config {

// One registered initializer, shared by the registry, its registrar and the copies of the list
// that runs work on.
struct detail::Initializer {
    struct Dependency {
        std::string mPattern;
        bool mIsRequired;
    };

    std::string mName;
    std::function<bool()> mInit;
    std::function<void()> mStop;
    std::function<void()> mTerminate;
    std::vector<Dependency> mDependencies;
    bool mHasRun = false;
    bool mHasSucceeded = false;
};

namespace {

using detail::Initializer;
using InitializerList = std::vector<std::shared_ptr<Initializer>>;

struct Registry {
    /// Guards `mInitializers`. Held only to add, remove and copy entries, which allocate; nothing is called under it.
    /// Never held while an initializer runs: one may load a library, whose registrars then need it.
    std::mutex mListMutex;
    InitializerList mInitializers;
    /// Held for a whole run, and guards each initializer's `mHasRun` and `mHasSucceeded` meanwhile. The initializers,
    /// the host's among them, run under it: they take other locks, start threads and construct statics, which enters
    /// those in the exit list. Recursive, so that an initializer may run the initializers again; none may wait for
    /// another thread that runs them.
    std::recursive_mutex mRunMutex;
};

Registry& GetRegistry()
{
    // Never destroyed, since registrars with static lifetime still reach it from their destructors
    // at exit.
    static auto& registry = *new Registry;
    return registry;
}

bool Matches(std::string_view pattern, std::string_view name)
{
    // A bare `*` leaves an empty prefix and so matches every name; `log*` leaves `log`, which
    // matches both `log` and `logging`.
    return pattern.ends_with('*') ? name.starts_with(pattern.substr(0, pattern.size() - 1)) : name == pattern;
}

/// One depth-first pass over the initializers.
class InitializerRun {
public:
    explicit InitializerRun(InitializerList initializers) : mInitializers(std::move(initializers)) {}

    bool RunAll()
    {
        bool allSucceeded = true;
        for (const auto& initializer : mInitializers) {
            // `&=` makes the call even after a failure, so that the remaining initializers still
            // run.
            allSucceeded &= Visit(*initializer);
        }
        return allSucceeded;
    }

private:
    enum class Progress { kInProgress, kDone };

    bool Visit(Initializer& initializer)
    {
        if (initializer.mHasRun) {
            return initializer.mHasSucceeded;
        }
        // A map keeps its iterators valid while nested visits insert, so `visit` can be used again
        // after the recursion.
        const auto [visit, isFirstVisit] = mVisits.try_emplace(&initializer, Progress::kInProgress);
        try {
            if (isFirstVisit) {
                VisitDependencies(initializer);
                Run(initializer);
            } else if (visit->second == Progress::kInProgress) {
                // Reached when a chain leads back here: with A needing B and B needing A, the
                // inner visit of A throws, B is skipped, and then A is too.
                throw quv_exception("The initializer depends on itself", eInitializerFailed);
            }
        } catch (...) {
            logging::LogException(std::current_exception(), initializer.mName.c_str());
        }
        visit->second = Progress::kDone;
        return initializer.mHasSucceeded;
    }

    void VisitDependencies(const Initializer& initializer)
    {
        for (const auto& dependency : initializer.mDependencies) {
            bool found = false;
            for (const auto& other : mInitializers) {
                // An initializer `ui.main` that depends on `ui.*` doesn't wait for itself, but
                // naming itself exactly counts as a cycle.
                const bool isOwnWildcard = other.get() == &initializer && dependency.mPattern != other->mName;
                if (isOwnWildcard || !Matches(dependency.mPattern, other->mName)) {
                    continue;
                }
                found = true;
                if (!Visit(*other)) {
                    throw quv_exception("Skipped, because " + other->mName + " has failed", eInitializerFailed);
                }
            }
            if (!found && dependency.mIsRequired) {
                throw quv_exception("Missing dependency " + dependency.mPattern, eInitializerFailed);
            }
        }
    }

    static void Run(Initializer& initializer)
    {
        // Set before the call, so that neither a nested run nor a later one calls `mInit` again,
        // even if it throws.
        initializer.mHasRun = true;
        initializer.mHasSucceeded = !initializer.mInit || initializer.mInit();
        if (!initializer.mHasSucceeded) {
            throw quv_exception("The initializer has reported a failure", eInitializerFailed);
        }
    }

    InitializerList mInitializers;
    std::map<const Initializer*, Progress> mVisits;
};

InitializerList CopyInitializers(Registry& registry)
{
    const std::lock_guard lock(registry.mListMutex);
    return registry.mInitializers;
}

} // namespace

InitializerRegistrar::InitializerRegistrar(const char* name, EInitializerContextFlags /*flags*/,
                                           const std::function<bool()>& init, const std::function<void()>& stop,
                                           const std::function<void()>& terminate, const Dependencies& dependencies)
    : mInitializer(std::make_shared<Initializer>(Initializer{name, init, stop, terminate, {}}))
{
    for (const DependencyNamePacket& packet : dependencies) {
        if (packet.mName != nullptr) {
            mInitializer->mDependencies.push_back({packet.mName, packet.mFlag == DependencyNamePacket::kRequired});
        }
    }
    Registry& registry = GetRegistry();
    const std::lock_guard lock(registry.mListMutex);
    // Entered last, when the dependencies are complete, because a run may copy the list at any
    // moment.
    registry.mInitializers.push_back(mInitializer);
}

InitializerRegistrar::~InitializerRegistrar()
{
    for (const auto* function : {&mInitializer->mStop, &mInitializer->mTerminate}) {
        if (*function && mInitializer->mHasSucceeded) {
            (*function)();
        }
    }
    Registry& registry = GetRegistry();
    const std::lock_guard lock(registry.mListMutex);
    // Compares pointers, so another initializer of the same name stays registered.
    std::erase(registry.mInitializers, mInitializer);
}

Result RunInitializers()
{
    Registry& registry = GetRegistry();
    const std::lock_guard lock(registry.mRunMutex);
    return InitializerRun(CopyInitializers(registry)).RunAll() ? kSuccess : eInitializerFailed;
}

} // namespace quvcore::config
