#pragma once

#include "gpu/BufferRecycler.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <memory>
#include <utility>

namespace quvml::tests::gpu {

/// A buffer whose value tells it from the others.
using NumberBuffer = std::shared_ptr<std::uint64_t>;

/// Hands out and takes back buffers with the recycler's own code, unless a case says otherwise. Making and preparing
/// them is the case's to script.
class BufferRecyclerMock : public quvml::gpu::BufferRecycler<NumberBuffer> {
public:
    BufferRecyclerMock(quvcore::threads::AsyncExecutorPtr executor, std::uint64_t count)
        : BufferRecycler(std::move(executor), count)
    {
        ON_CALL(*this, GetBuffer).WillByDefault([this] { return BufferRecycler::GetBuffer(); });
        ON_CALL(*this, RecycleBuffer).WillByDefault([this](NumberBuffer buffer) {
            BufferRecycler::RecycleBuffer(std::move(buffer));
        });
    }

    MOCK_METHOD(quvcore::async::Future<NumberBuffer>, GetBuffer, (), (override));
    MOCK_METHOD(void, RecycleBuffer, (NumberBuffer buffer), (override));
    MOCK_METHOD(NumberBuffer, CreateBuffer, (), (override));
    MOCK_METHOD(void, PrepareBufferForRecycling, (const NumberBuffer& buffer), (override));
    MOCK_METHOD(void, PrepareBufferForUse, (const NumberBuffer& buffer), (override));

    using BufferRecycler::GetWaitingRequestCount;
};

inline NumberBuffer MakeNumberBuffer(std::uint64_t value)
{
    return quvcore::allocator::MakeShared<std::uint64_t>(value);
}

/// An action for `CreateBuffer` that makes the buffers 1, 2, 3 and so on.
inline auto CreateNumberedBuffers()
{
    return [counter = std::int32_t{0}]() mutable { return MakeNumberBuffer(++counter); };
}

/// A lenient double whose pool holds the buffers 1 to `count`, the last on top.
///
/// The recycler's tasks hold it too. So that it is destroyed, and its expectations are verified, within the case,
/// releasing the returned pointer first waits for `executor` to be idle.
inline std::shared_ptr<BufferRecyclerMock> CreateRecycler(quvcore::threads::AsyncExecutorPtr executor,
                                                          std::uint64_t count)
{
    auto recycler = quvcore::allocator::MakeShared<testing::NiceMock<BufferRecyclerMock>>(executor, count);
    ON_CALL(*recycler, CreateBuffer).WillByDefault(CreateNumberedBuffers());
    recycler->Initialize();
    return {recycler.get(), [recycler, executor = std::move(executor)](BufferRecyclerMock* /*same*/) mutable {
                executor->WaitUntilIdle();
                recycler.reset();
            }};
}

} // namespace quvml::tests::gpu
