#include <quvml/graphics/StructuredExceptionGuard.h>

#include <gmock/gmock.h>

#include <stdexcept>

namespace quvml::graphics {
namespace {

using Filter = testing::StrictMock<testing::MockFunction<int(std::uint32_t)>>;

TEST(StructuredExceptionGuard, ReportsNothingWhenTheBodyCompletes)
{
    Filter filter;
    int runs = 0;
    EXPECT_EQ(RunGuarded([&] { ++runs; }, filter.AsStdFunction()), std::nullopt);
    EXPECT_EQ(runs, 1);
}

TEST(StructuredExceptionGuard, LetsACppExceptionThroughWithoutAskingTheFilter)
{
    Filter filter;
    EXPECT_THAT([&] { RunGuarded([] { throw std::out_of_range("from the body"); }, filter.AsStdFunction()); },
                testing::ThrowsMessage<std::out_of_range>("from the body"));
}

#ifdef _WIN32

constexpr std::uint32_t kAccessViolation = 0xC0000005;

void ViolateAccess()
{
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

TEST(StructuredExceptionGuard, HandlesAnAccessViolationEachTime)
{
    Filter filter;
    EXPECT_CALL(filter, Call(kAccessViolation)).Times(2).WillRepeatedly(testing::Return(1));
    EXPECT_EQ(RunGuarded(ViolateAccess, filter.AsStdFunction()), kAccessViolation);
    EXPECT_EQ(RunGuarded(ViolateAccess, filter.AsStdFunction()), kAccessViolation);
}

TEST(StructuredExceptionGuard, PassesOnWhatItsFilterDeclines)
{
    Filter inner;
    Filter outer;
    EXPECT_CALL(inner, Call(kAccessViolation)).WillOnce(testing::Return(0));
    EXPECT_CALL(outer, Call(kAccessViolation)).WillOnce(testing::Return(1));
    const auto body = [&] {
        RunGuarded(ViolateAccess, inner.AsStdFunction());
        ADD_FAILURE() << "The inner guard handled the exception.";
    };
    EXPECT_EQ(RunGuarded(body, outer.AsStdFunction()), kAccessViolation);
}

#endif

} // namespace
} // namespace quvml::graphics
