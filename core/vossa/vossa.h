#pragma once

/// Registers googletest cases under dotted area names with tags.
///
///     VOSSA_TAGS("vorpa");
///
///     namespace quvml::tests {
///
///     constexpr auto kArea = "quvmachinelearning.utility.Widget";
///     class WidgetTests : public vossa::TestBase {};
///
///     VOSSA_TEST_F(kArea, WidgetTests, Create) // quvmachinelearning.utility.Widget/vorpa.Create
///     {
///     }

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <vossa/Naming.h>
#include <vossa/TestBase.h>

#include <functional>
#include <string>
#include <utility>

/// Declares the tags of this source file, which may be none. Once in each file, outside any namespace.
#define VOSSA_TAGS(...)         \
    namespace vossa {           \
    static TagSet BuildTagSet() \
    {                           \
        return {__VA_ARGS__};   \
    }                           \
    }                           \
    static_assert(true)

/// Defines a case with a fixture. The body follows.
#define VOSSA_TEST_F(areaName, Fixture, Case) \
    VOSSA_DEFINE_CASE(areaName, Fixture, #Case, GTEST_CONCAT_TOKEN_(Case##_VossaClass_, __LINE__))

/// Defines a case without a fixture. The body follows.
#define VOSSA_TEST(areaName, Case) VOSSA_TEST_F(areaName, ::testing::Test, Case)

/// Instantiates the TEST_P cases of a fixture. The arguments after the fixture are a generator such as
/// testing::Values(...) and, optionally, a function from testing::TestParamInfo to the parameter's name.
#define VOSSA_INSTANTIATE_TEST_SUITE_P(areaName, Fixture, ...)                                                 \
    [[maybe_unused]] static const int GTEST_CONCAT_TOKEN_(k##Fixture##Instantiation, __LINE__) =               \
        ::vossa::detail::Instantiate<Fixture>(                                                                 \
            ::vossa::BuildInstantiationPrefix(areaName, ::vossa::BuildTagSet()), #Fixture, __FILE__, __LINE__, \
            [] { return ::vossa::detail::Parameters<Fixture::ParamType>(__VA_ARGS__); })

#define VOSSA_DEFINE_CASE(areaName, Fixture, caseName, Class)                                     \
    class Class : public Fixture {                                                                \
        void TestBody() override;                                                                 \
        static ::testing::TestInfo* const kTestInfo;                                              \
    };                                                                                            \
    ::testing::TestInfo* const Class::kTestInfo = ::vossa::detail::RegisterCase<Fixture, Class>(  \
        ::vossa::BuildSuiteName(areaName, ::vossa::BuildTagSet()), caseName, __FILE__, __LINE__); \
    void Class::TestBody()

namespace vossa::detail {

template <typename Fixture, typename Case>
testing::TestInfo* RegisterCase(const std::string& suiteName, const char* caseName, const char* file, int line)
{
    using namespace testing::internal;
    return MakeAndRegisterTestInfo(suiteName.c_str(), caseName, nullptr, nullptr, CodeLocation(file, line),
                                   GetTypeId<Fixture>(), SuiteApiResolver<Fixture>::GetSetUpCaseOrSuite(file, line),
                                   SuiteApiResolver<Fixture>::GetTearDownCaseOrSuite(file, line),
                                   new TestFactoryImpl<Case>);
}

/// The values of an instantiation, and how they are named.
template <typename T>
struct Parameters {
    using Namer = std::function<std::string(const testing::TestParamInfo<T>&)>;

    explicit Parameters(const testing::internal::ParamGenerator<T>& generator,
                        Namer namer = testing::internal::DefaultParamName<T>)
        : values(generator), name(std::move(namer))
    {}

    testing::internal::ParamGenerator<T> values;
    Namer name;
};

/// MakeParameters is a lambda without captures, so that the parameters are made when googletest starts and not while
/// the library loads.
template <typename Fixture, typename MakeParameters>
int Instantiate(const std::string& prefix, const char* fixtureName, const char* file, int line, MakeParameters)
{
    return testing::UnitTest::GetInstance()
        ->parameterized_test_registry()
        .GetTestSuitePatternHolder<Fixture>(fixtureName, {file, line})
        ->AddTestSuiteInstantiation(
            prefix, [] { return MakeParameters()().values; },
            [](const testing::TestParamInfo<typename Fixture::ParamType>& info) {
                return MakeParameters()().name(info);
            },
            file, line);
}

} // namespace vossa::detail
