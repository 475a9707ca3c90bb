/*
 * Takes one buffer from a default heap recycler and one from an upload heap recycler on a real
 * device, and compares the heap that Direct3D describes with a description worked out from the
 * input. The kind in the input selects both the recycler class and the expected heap type. The
 * fixture supplies the device and the executor, or skips the case.
 */
#include "gpu/win/DX12HeapRecycler.h"
#include "verification/gpu/win/D3D12Helpers.h"

#include <quvcore/async/WaitFor.h>
#include <vossa/vossa.h>

#include <chrono>
#include <cstdint>
#include <ostream>

VOSSA_TAGS("vorpa");

namespace quvml::tests::gpu {

using namespace quvml::gpu;
using namespace std::chrono_literals;

enum class RecyclerKind : std::uint32_t { kDefaultHeaps = 0, kUploadHeaps = 1 };

struct RecyclerTestInput {
    RecyclerKind mKind;
    std::uint64_t mCount;
    std::uint64_t mPlaneSize;
    std::uint64_t mTensorsPerBatch;

    // GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it,
    // the raw bytes of the struct would be printed, padding included.
    friend void PrintTo(const RecyclerTestInput& input, std::ostream* stream)
    {
        *stream << testing::PrintToString(std::tuple(static_cast<std::uint32_t>(input.mKind), input.mCount,
                                                     input.mPlaneSize, input.mTensorsPerBatch));
    }
};

class DX12HeapRecyclerTests : public WithD3D12Device<vossa::ParamTestBase<RecyclerTestInput>> {
protected:
    void SetUp() override
    {
        WithD3D12Device::SetUp();
        // GTEST_SKIP in the base class returns from that SetUp alone, so this one goes on and has
        // to ask.
        if (!IsSkipped()) {
            mExecutor = quvcore::async::GetDefaultExecutor();
        }
    }

    std::shared_ptr<DX12HeapRecycler> CreateRecycler(const RecyclerTestInput& input) const
    {
        switch (input.mKind) {
        case RecyclerKind::kDefaultHeaps:
            return DX12DefaultHeapRecycler::Create(mExecutor, input.mCount, input.mPlaneSize, input.mTensorsPerBatch,
                                                   mDevice);
        case RecyclerKind::kUploadHeaps:
            return DX12UploadHeapRecycler::Create(mExecutor, input.mCount, input.mPlaneSize, input.mTensorsPerBatch,
                                                  mDevice);
        }
        // Reached only for a value outside the enumeration. The case checks for null before it
        // uses the recycler.
        return nullptr;
    }

    quvcore::threads::AsyncExecutorPtr mExecutor;
};

TEST_P(DX12HeapRecyclerTests, CreateBuffer)
{
    const RecyclerTestInput& input = GetParam();
    const auto recycler = CreateRecycler(input);
    ASSERT_NE(recycler, nullptr);
    const auto future = recycler->GetBuffer();
    ASSERT_TRUE(quvcore::async::WaitFor(future, 3s));
    const auto heapWrapper = future.GetReadyValue();

    const auto type = input.mKind == RecyclerKind::kDefaultHeaps ? D3D12_HEAP_TYPE_DEFAULT : D3D12_HEAP_TYPE_UPLOAD;
    // Each tensor adds 65536 bytes to the plane size, and the sum isn't rounded: one tensor and a
    // plane of 1 byte give 65537. The parentheses matter, because + binds tighter than <<; without
    // them the result would be 1 << 17, or 131072.
    const D3D12_HEAP_DESC expected{(input.mTensorsPerBatch << 16) + input.mPlaneSize,
                                   {type, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 1, 1},
                                   65536,
                                   D3D12_HEAP_FLAG_ALLOW_ONLY_BUFFERS};
    // Works out the size a second time without the shift, so that a slip in the expected value
    // itself shows up.
    ASSERT_EQ(expected.SizeInBytes, input.mPlaneSize + 65536 * input.mTensorsPerBatch);
    ASSERT_EQ(FieldsOf(graphics::GetDesc(heapWrapper->GetHeap())), FieldsOf(expected));
}

VOSSA_INSTANTIATE_TEST_SUITE_P("quvmachinelearning.gpu", DX12HeapRecyclerTests,
                               testing::Values(RecyclerTestInput{RecyclerKind::kDefaultHeaps, 8, 1, 1},
                                               RecyclerTestInput{RecyclerKind::kUploadHeaps, 8, 1, 1}));

} // namespace quvml::tests::gpu
