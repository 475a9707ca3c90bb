#include "tests/Support.h"

#include <quvcore/classref/ClassFactory.h>
#include <quvcore/classref/Matchers.h>
#include <quvcore/classref/Mocks.h>

#include <gtest/gtest-spi.h>

#include <stdexcept>

namespace quvcore::classref {
namespace {

using namespace support;
using testing::HasSubstr;

struct IFirst : Unknown {
    static constexpr Identifier<IFirst> kId{"00000000-0000-0000-0000-000000000001"};
    virtual int First() const = 0;
};

struct ISecond : Unknown {
    static constexpr Identifier<ISecond> kId{"00000000-0000-0000-0000-000000000002"};
    virtual int Second() const = 0;
};

struct IAbsent : Unknown {
    static constexpr Identifier<IAbsent> kId{"10000000-0000-0000-0000-000000000001"};
};

struct Both : IFirst, ISecond {
    static constexpr Identifier<Both> kId{"00000000-0000-0000-0000-000000000003"};

    int First() const override { return 1; }
    int Second() const override { return 2; }
    void* QueryMap(const _GUID& id) override { return mAnswers ? FindPart<Both, IFirst, ISecond>(this, id) : nullptr; }

    bool mAnswers = true;
};

struct FirstMock : IFirst {
    MOCK_METHOD(int, First, (), (const, override));
    virtual InterfaceRef<UnknownBase> GetInstanceRef() = 0;
    void* QueryMap(const _GUID& id) override { return FindPart<IFirst>(this, id); }
};

static_assert(!Identified<FirstMock>, "an inherited identifier does not name the derived class");

TEST(ComponentTest, ConversionsReachEveryPartOfOneComponent)
{
    const InterfaceRef<IFirst> first = CreateComponent<Both>();
    const InterfaceRef<ISecond> second(first);
    EXPECT_EQ(first->First(), 1);
    EXPECT_EQ(second->Second(), 2);
    EXPECT_TRUE(first == second);
    EXPECT_TRUE(first == InterfaceRef<ISecond>(second.Get()));
    EXPECT_TRUE(first == InterfaceRef<Both>(InterfaceRef<UnknownBase>(second)));
    EXPECT_TRUE(first != CreateComponent<Both>());
    EXPECT_TRUE(InterfaceRef<IAbsent>(first) == InterfaceRef<IAbsent>());
    EXPECT_FALSE(InterfaceRef<ISecond>(InterfaceRef<IFirst>()));
}

TEST(ComponentTest, QueriedPartsAreThoseThatConversionsReach)
{
    const InterfaceRef<IFirst> first = CreateComponent<Both>();
    EXPECT_EQ(first.QueryPart<ISecond>(), InterfaceRef<ISecond>(first).Get());
    EXPECT_EQ(first.QueryPart<IFirst>(), first.Get());
    EXPECT_EQ(first.QueryPart<IAbsent>(), nullptr);
    EXPECT_EQ(InterfaceRef<IFirst>().QueryPart<ISecond>(), nullptr);
}

TEST(ComponentTest, FailedMoveOfTheLastReferenceDestroysTheComponent)
{
    auto component = CreateComponent<Both>();
    const std::weak_ptr<UnknownBase> weak = component->GetSharedFromThis();
    EXPECT_TRUE(InterfaceRef<ISecond>(weak));

    EXPECT_FALSE(InterfaceRef<IAbsent>(std::move(component)));
    EXPECT_FALSE(component); // NOLINT(bugprone-use-after-move)
    EXPECT_FALSE(InterfaceRef<ISecond>(weak));
}

TEST(ComponentTest, UsingAnEmptyReferenceThrowsAndNamesTheType)
{
    const auto use = [] { InterfaceRef<ISecond>()->Second(); };
    EXPECT_THAT(use, ThrowsResult(config::eNullPointer));
    EXPECT_THAT(use, testing::ThrowsMessage<config::quv_exception>(HasSubstr("::ISecond")));
}

#ifndef NDEBUG
TEST(ComponentTest, ChangedQueryAnswerIsReported)
{
    const auto component = CreateComponent<Both>();
    component->mAnswers = false;
    EXPECT_THAT(LogOf([&] { component->First(); }), HasSubstr("QueryMap has changed its answer"));
}
#endif

TEST(ComponentTest, FactoryCreatesWhatIsRegistered)
{
    const auto id = utility::Guid::CreateUnique();
    const auto failingId = utility::Guid::CreateUnique();
    const auto create = [](InterfaceRef<UnknownBase>& instance) { instance = CreateComponent<Both>(); };
    const auto fail = [](InterfaceRef<UnknownBase>&) { throw std::runtime_error("boom"); };
    EXPECT_THROW(CreateClassInstanceRef(id), exClassNotFound);
    EXPECT_FALSE(CreateClassInstanceRef<IFirst>(id));

    EXPECT_EQ(ClassFactory::RegisterClass(id, "id", "Both", create), kSuccess);
    EXPECT_EQ(ClassFactory::RegisterClass(id, "id", "Failing", fail), config::eClassAlreadyRegistered);
    EXPECT_EQ(ClassFactory::RegisterClass(failingId, "failingId", "Failing", fail), kSuccess);
    EXPECT_EQ(CreateClassInstanceRef<ISecond>(id)->Second(), 2);
    EXPECT_FALSE(CreateClassInstanceRef<IAbsent>(id));
    EXPECT_THROW(CreateClassInstanceRef<IFirst>(failingId), std::runtime_error);
}

TEST(ComponentTest, DoublesAreComponentsInTheirMode)
{
    const auto nice = NiceMock<FirstMock>::Create();
    EXPECT_EQ(InterfaceRef<IFirst>(nice)->First(), 0);
    EXPECT_TRUE(nice->GetInstanceRef() == nice);
    EXPECT_NONFATAL_FAILURE(StrictMock<FirstMock>::Create()->First(), "Uninteresting mock function call");
}

TEST(ComponentTest, MatchersLookThroughReferences)
{
    const auto secondIs = [](int value) {
        return MakeQueryMatcher<IFirst>(MakeDereferenceMatcher<ISecond>(testing::Property(&ISecond::Second, value)));
    };
    const InterfaceRef<IFirst> both = CreateComponent<Both>();
    EXPECT_TRUE(secondIs(2).Matches(both));
    EXPECT_FALSE(secondIs(3).Matches(both));
    EXPECT_THAT([&] { secondIs(2).Matches(NiceMock<FirstMock>::Create()); }, ThrowsResult(config::eNullPointer));
    EXPECT_EQ(testing::DescribeMatcher<InterfaceRef<IFirst>>(secondIs(2), true),
              testing::DescribeMatcher<ISecond*>(testing::Property(&ISecond::Second, 2), true));
}

} // namespace
} // namespace quvcore::classref
