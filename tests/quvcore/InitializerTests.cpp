/*
 * Checks the order in which initializers run, that none runs twice, and how a failure spreads to
 * dependants. Constructing a registrar only registers its callbacks; `RunInitializers` calls them,
 * and destroying the registrar calls the terminator. Both callbacks write to one event list, so a
 * single comparison covers which ran and in what order.
 */
#include "tests/Support.h"

#include <quvcore/config/Initializers.h>

#include <list>
#include <stdexcept>
#include <string>
#include <vector>

namespace quvcore::config {
namespace {

using namespace support;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr auto kOptional = DependencyNamePacket::kOptional;
constexpr auto kRequired = DependencyNamePacket::kRequired;

class InitializerTest : public testing::Test {
protected:
    void Add(const char* name, const Dependencies& dependencies = {}, const std::function<bool()>& outcome = {})
    {
        const auto init = [this, name, outcome] {
            mEvents.emplace_back(name);
            return !outcome || outcome();
        };
        const auto terminate = [this, name] { mEvents.push_back(std::string("~") + name); };
        mRegistrars.emplace_back(name, EInitializerContextFlags::kHost, init, nullptr, terminate, dependencies);
    }

    // Declared before the registrars so that it outlives them: their terminators still append to
    // it when the fixture is destroyed.
    std::vector<std::string> mEvents;
    std::list<InitializerRegistrar> mRegistrars;
};

TEST_F(InitializerTest, EachRunsOnceAfterItsDependencies)
{
    Add("top", {{{kRequired, "ops::all"}, {kOptional, "absent"}}});
    // The pattern also matches `ops::all` itself, which must not count as a cycle.
    Add("ops::all", {{{kOptional, "ops::*"}}});
    Add("ops::a");
    Add("ops::b");
    EXPECT_TRUE(mEvents.empty());
    EXPECT_EQ(RunInitializers(), kSuccess);

    Add("late", {{{kRequired, "top"}}});
    EXPECT_EQ(RunInitializers(), kSuccess);
    mRegistrars.pop_back();
    EXPECT_THAT(mEvents, ElementsAre("ops::a", "ops::b", "ops::all", "top", "late", "~late"));
}

TEST_F(InitializerTest, FailuresAreLoggedAndSkipOnlyTheirDependants)
{
    Add("false", {}, [] { return false; });
    Add("throws", {}, []() -> bool { throw std::runtime_error("boom"); });
    Add("lacks", {{{kRequired, "absent"}}});
    Add("hen", {{{kOptional, "egg"}}});
    Add("egg", {{{kOptional, "hen"}}});
    // An optional dependency may be absent, as in the test above, but one that is registered and
    // fails still holds back its dependants.
    for (const char* failed : {"false", "throws", "lacks", "egg"}) {
        Add("dependant", {{{kOptional, failed}}});
    }
    Add("unrelated");

    const std::string log = LogOf([] { EXPECT_EQ(RunInitializers(), eInitializerFailed); });
    for (const char* line : {"false: The initializer has reported a failure", "throws: boom",
                             "lacks: Missing dependency absent", "hen: The initializer depends on itself"}) {
        EXPECT_THAT(log, HasSubstr(line));
    }
    LogOf([] { EXPECT_EQ(RunInitializers(), eInitializerFailed); });
    // Only `unrelated` succeeded, so it alone is terminated.
    mRegistrars.clear();
    EXPECT_THAT(mEvents, ElementsAre("false", "throws", "unrelated", "~unrelated"));
}

} // namespace
} // namespace quvcore::config
