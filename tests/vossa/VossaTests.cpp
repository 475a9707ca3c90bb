#include <vossa/vossa.h>

#include <iostream>
#include <string>
#include <typeinfo>

VOSSA_TAGS("beta", "alpha", "alpha");

namespace {

std::string CurrentName()
{
    const testing::TestInfo& info = *testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info.test_suite_name()) + " " + info.name();
}

VOSSA_TEST("vossa.Naming", AppendsTagsOnlyWhenThereAreAny)
{
    EXPECT_EQ(vossa::BuildSuiteName("module.area", {}), "module.area");
    EXPECT_EQ(vossa::BuildSuiteName("module.area", {"vorpa"}), "module.area/vorpa");
    EXPECT_EQ(CurrentName(), "vossa.Naming/alpha, beta AppendsTagsOnlyWhenThereAreAny");
}

class FixtureTests : public vossa::TestBase {
protected:
    static void SetUpTestSuite() { sSuiteIsSetUp = true; }

    static inline bool sSuiteIsSetUp = false;
};

VOSSA_TEST_F("vossa.Fixture", FixtureTests, RunsInItsFixture)
{
    const int line = __LINE__ - 2;
    EXPECT_TRUE(sSuiteIsSetUp);
    EXPECT_EQ(testing::UnitTest::GetInstance()->current_test_info()->line(), line);
    EXPECT_THAT(typeid(*this).name(), testing::HasSubstr("RunsInItsFixture_VossaClass_" + std::to_string(line)));
}

/// The parameter is the name that the case should get.
class ParamTests : public vossa::ParamTestBase<std::string> {};

TEST_P(ParamTests, IsNamed)
{
    EXPECT_EQ(CurrentName(), GetParam());
}

VOSSA_INSTANTIATE_TEST_SUITE_P("vossa.Indexed", ParamTests,
                               testing::Values("vossa.Indexed/alpha, beta/ParamTests IsNamed/0",
                                               "vossa.Indexed/alpha, beta/ParamTests IsNamed/1"));
VOSSA_INSTANTIATE_TEST_SUITE_P("vossa.Named", ParamTests,
                               testing::Values("vossa.Named/alpha, beta/ParamTests IsNamed/Own"),
                               [](const auto&) { return "Own"; });

struct Counter {
    MOCK_METHOD(int, Next, ());
};

// googlemock's sequences and registries and googletest's captured streams are global data of the shared library.
VOSSA_TEST("vossa.Library", SharesItsStateWithItsUsers)
{
    testing::NiceMock<Counter> counter;
    testing::MockFunction<void(int)> report;
    const testing::InSequence inOrder;
    EXPECT_CALL(report, Call(0));
    EXPECT_CALL(report, Call(testing::_));

    testing::internal::CaptureStderr();
    report.Call(counter.Next());
    report.Call(counter.Next());
    std::cerr << "captured";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "captured");
}

} // namespace
