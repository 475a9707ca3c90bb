/*
 * Scripts failures into single Direct3D calls and checks that each one surfaces with its own
 * message and code, and that nothing leaks. A scripted result applies once, so the uploads after
 * it show whether the uploader has recovered. The live object count at the end of each test covers
 * the failure paths too.
 */
#include "tests/gpu/GpuFixture.h"

#include <quvml/graphics/ScopedScript.h>

namespace quvml::gpu {
namespace {

using graphics::software::Call;
using graphics::software::LiveObjectCount;

class Refusal : public GpuFixture {
protected:
    // Work that is still running may hold Direct3D objects, so the executor must go idle before
    // the uploader and device are released and the count is taken.
    void TearDown() override
    {
        GpuFixture::TearDown();
        mUploader.reset();
        mDevice.Reset();
        EXPECT_EQ(LiveObjectCount(), 0U);
    }

    graphics::software::ScopedScript mScript;
};

TEST_F(Refusal, OfAHeapFailsTheRecyclersCreation)
{
    mScript.SetResultOnce(Call::kCreateHeap, E_OUTOFMEMORY, 2);
    EXPECT_THAT([&] { DX12DefaultHeapRecycler::Create(mExecutor, 3, 1, 1, mDevice); },
                FailsWith("CreateHeap failed.", E_OUTOFMEMORY));
}

TEST_F(Refusal, OfAnyStepFailsOnlyThatUpload)
{
    const std::pair<Call, const char*> steps[] = {
        {Call::kCreateHeap, "CreateHeap failed."},
        {Call::kCreatePlacedResource, "CreatePlacedResource failed."},
        {Call::kSetPrivateData, "CreatePlacedResource failed."},
        {Call::kMap, "MapResource() error: The CPU cannot access the provided heap."},
    };
    for (const auto& [call, message] : steps) {
        CreateUploader();
        // Keeps the pool's only heap occupied, so that the next upload has to create one and
        // reaches the scripted call even when that is `kCreateHeap`.
        const Upload holdsThePooledHeap = UploadPattern(1);
        mScript.SetResultOnce(call, E_FAIL);
        const Upload refused = UploadPattern(2);
        EXPECT_THAT([&] { refused.GetReadyValue(); }, FailsWith(message, E_FAIL));
        EXPECT_EQ(ReadBack(ResourceOf(UploadPattern(3))), Pattern(kPatternSize, 3));
        mExecutor->WaitUntilIdle();
    }
}

} // namespace
} // namespace quvml::gpu
