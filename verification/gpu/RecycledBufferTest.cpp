/*
 * Checks the pointer that RecycledBuffer makes around a buffer: it shows the same value, and
 * releasing it passes the buffer to the recycler. The other cases leave out the buffer, the
 * recycler or both. The strict double fails a case on any call that it doesn't expect.
 */
#include "gpu/RecycledBuffer.h"
#include "verification/gpu/BufferRecyclerMock.h"

#include <vossa/vossa.h>

VOSSA_TAGS("vorpa");

namespace quvml::tests::gpu {
namespace {

constexpr auto kArea = "quvmachinelearning.gpu.RecycledBuffer";

using RecycledNumber = quvml::gpu::RecycledBuffer<NumberBuffer>;

auto CreateStrictRecycler()
{
    // No executor or pool is needed, because Initialize isn't called and the one expected
    // RecycleBuffer call has a scripted action.
    return quvcore::allocator::MakeShared<testing::StrictMock<BufferRecyclerMock>>(nullptr, 0);
}

} // namespace

class RecycledBufferTests : public vossa::TestBase {};

VOSSA_TEST_F(kArea, RecycledBufferTests, Create)
{
    constexpr std::uint64_t kBufferVal = 1234;
    const auto recycler = CreateStrictRecycler();
    const NumberBuffer newBuffer = RecycledNumber::Create(recycler, MakeNumberBuffer(kBufferVal));
    ASSERT_THAT(newBuffer, testing::Pointee(kBufferVal));
    // The call comes at the end of the case, when newBuffer is destroyed, which happens before
    // recycler goes. Return replaces the default action, which would run the recycler's own code.
    EXPECT_CALL(*recycler, RecycleBuffer(testing::Pointee(kBufferVal))).WillOnce(testing::Return());
}

VOSSA_TEST_F(kArea, RecycledBufferTests, Create_NullBuffer)
{
    const auto recycler = CreateStrictRecycler();
    // No expectation is set, so a RecycleBuffer call for the null buffer would fail the case.
    const NumberBuffer buffer = RecycledNumber::Create(recycler, nullptr);
    ASSERT_EQ(buffer, nullptr);
}

VOSSA_TEST_F(kArea, RecycledBufferTests, Create_NullBufferRecycler)
{
    constexpr std::uint64_t kBufferVal = 42;
    const NumberBuffer newBuffer = RecycledNumber::Create({}, MakeNumberBuffer(kBufferVal));
    ASSERT_THAT(newBuffer, testing::Pointee(kBufferVal));
}

VOSSA_TEST_F(kArea, RecycledBufferTests, Create_NullBoth)
{
    const NumberBuffer buffer = RecycledNumber::Create({}, nullptr);
    ASSERT_EQ(buffer, nullptr);
}

} // namespace quvml::tests::gpu
