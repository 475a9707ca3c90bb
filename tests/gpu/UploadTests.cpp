/*
 * Runs whole uploads through DX12IntegratedUploader, from CPU tensors and their descriptions to
 * resources whose bytes are read back. Several tests rest on the fixture's limit of two heaps: an
 * upload gets a heap only when one is free, so a result that is still held, or a heap that is not
 * given back, leaves a later upload waiting. `Settled` lets each upload get as far as it can
 * before a test looks at it.
 */
#include "tests/gpu/GpuFixture.h"
#include "utility/TensorSizes.h"

#include <quvml/Results.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace quvml::gpu {
namespace {

class Uploader : public GpuFixture {};

TEST_F(Uploader, AFullBatchReadsBackByteForByte)
{
    // The names run backwards, so results in sorted order instead of input order would show. 128 x
    // 128 floats fill 65536 bytes, exactly one placement step, and 5 x 3277 floats need 65540,
    // just over one.
    const std::pair<ImmutableString, Shape> inputs[] = {{"z", {}}, {"y", {128, 128}}, {"x", {5, 3277}}};
    utility::FeatureContainerVector tensors;
    TensorDescriptionMap descriptions;
    std::vector<Bytes> contents;
    std::size_t planeSize = 0;
    for (const auto& [name, shape] : inputs) {
        contents.push_back(Pattern(utility::CalculateByteSize(shape, sizeof(float)), contents.size()));
        planeSize += contents.back().size();
        tensors.push_back({name, FloatTensor(contents.back(), shape)});
        descriptions.emplace(name, DescribeFloats(shape));
    }
    // The plane size is the plain sum of the bytes, without the rounding of each tensor to whole
    // steps, so the heap must have room for that as well.
    CreateUploader(planeSize, tensors.size());

    const Upload upload = Settled(tensors, descriptions);
    const auto results = upload.GetReadyValue();
    ASSERT_EQ(results.size(), tensors.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].mFeatureName, inputs[i].first);
        EXPECT_EQ(InterfaceRef<ID3D12ResourceFeature>(results[i].mFeature)->GetShape(), inputs[i].second);
        EXPECT_EQ(ReadBack(ResourceOf(upload, i)), contents[i]);
    }
}

TEST_F(Uploader, ReusesItsHeapsWithoutEndFromSeveralThreads)
{
    CreateUploader();
    const auto uploadRepeatedly = [this](std::size_t firstSeed) {
        const TensorDescriptionMap descriptions{{"a", DescribeFloats({8})}};
        // The threads start 80 seeds apart, so at the same pass their patterns differ in every
        // byte, and bytes from another thread's upload would show.
        for (std::size_t seed = firstSeed; seed < firstSeed + 200; ++seed) {
            const Bytes bytes = Pattern(kPatternSize, seed);
            // An upload that is dropped at any stage must give its heap back too.
            static_cast<void>(mUploader->UploadCPUTensors({{"a", FloatTensor(bytes, {8})}}, descriptions));
            const Upload upload = mUploader->UploadCPUTensors({{"a", FloatTensor(bytes, {8})}}, descriptions);
            ASSERT_EQ(support::AwaitResult(upload), quvcore::kSuccess);
            ASSERT_EQ(ReadBack(ResourceOf(upload)), bytes);
        }
    };
    // Both threads join when they go out of scope, before the fixture takes the uploader down.
    const std::jthread second(uploadRepeatedly, 80);
    const std::jthread third(uploadRepeatedly, 160);
    uploadRepeatedly(0);
}

TEST_F(Uploader, WaitsWhileEarlierResultsAreHeldEvenByABareComReference)
{
    CreateUploader();
    // The future is a temporary, so from here on only the COM reference occupies the heap.
    auto first = ResourceOf(UploadPattern(1));
    const auto second = ResourceOf(UploadPattern(2));
    const Upload third = UploadPattern(3);
    // `first` and `second` occupy both heaps, so the third upload can't finish until one of them
    // goes.
    EXPECT_FALSE(third.IsReady());
    EXPECT_EQ(ReadBack(first), Pattern(kPatternSize, 1));

    first.Reset();
    mExecutor->WaitUntilIdle();
    EXPECT_EQ(ReadBack(ResourceOf(third)), Pattern(kPatternSize, 3));
    EXPECT_EQ(ReadBack(second), Pattern(kPatternSize, 2));
}

TEST_F(Uploader, AWaitingUploadAndTheResultsOutliveTheUploaderAndTheDevice)
{
    CreateUploader();
    const auto kept = ResourceOf(UploadPattern(1));
    Upload dropped = UploadPattern(2);
    const Upload waiting = UploadPattern(3);
    mUploader.reset();
    mDevice.Reset();

    // Frees the second heap when the uploader is already gone, and the waiting upload must still
    // get it.
    dropped = {};
    mExecutor->WaitUntilIdle();
    EXPECT_EQ(ReadBack(ResourceOf(waiting)), Pattern(kPatternSize, 3));
    EXPECT_EQ(ReadBack(kept), Pattern(kPatternSize, 1));
}

TEST_F(Uploader, CutsABlockThatIsLargerThanItsShapeNeeds)
{
    CreateUploader();
    // The shapes {2, 4} and {8} differ but both hold 8 floats, or 32 bytes, so the last 8 of the
    // 40 bytes are left out.
    const Upload upload = Settled({{"a", FloatTensor(Pattern(40, 1), {2, 4})}}, {{"a", DescribeFloats({8})}});
    EXPECT_EQ(ReadBack(ResourceOf(upload)), Pattern(32, 1));
}

TEST_F(Uploader, AnEmptyListGivesAnEmptyListAndHoldsNoHeap)
{
    CreateUploader();
    // All three results are held at once. If each took a heap, the third would still be waiting.
    const Upload uploads[] = {Settled({}, {}), Settled({}, {}), Settled({}, {})};
    EXPECT_THAT(uploads[2].GetReadyValue(), testing::IsEmpty());
}

TEST_F(Uploader, ABadTensorFailsItsUploadWhichThenHoldsNoHeap)
{
    const IMLFeatureRef good = FloatTensor(Pattern(32, 1), {8});
    // In the wrapping case 8 * (2^62 + 1) is 2^65 + 8, which leaves 8 in 64 bits. That would pass
    // for the described 8 floats if the product weren't checked for overflow.
    const struct {
        const char* mFault;
        IMLFeatureRef mTensor;
        Shape mDescribed;
        Result mResult;
    } cases[] = {
        {"too few bytes", FloatTensor(Pattern(28, 1), {8}), {8}, eBadFeature},
        {"too small a shape and block", FloatTensor(Pattern(28, 1), {7}), {8}, eBadFeature},
        {"too large a shape", FloatTensor(Pattern(36, 1), {9}), {8}, eBadFeature},
        {"a shape whose size wraps", FloatTensor(Pattern(32, 1), {8, (1ULL << 62) + 1}), {8}, eBadFeature},
        {"no feature", {}, {8}, quvcore::config::eNullPointer},
        {"no room", FloatTensor(Pattern(kPlacementStep + 4, 1), {16385}), {16385}, E_INVALIDARG},
    };
    CreateUploader(0, 2);
    // The failed uploads stay alive to the end, so any two that held on to a heap would block the
    // good upload in the last line.
    std::vector<Upload> failed;
    for (const auto& each : cases) {
        failed.push_back(Settled({{"good", good}, {"bad", each.mTensor}},
                                 {{"good", DescribeFloats({8})}, {"bad", DescribeFloats(each.mDescribed)}}));
        EXPECT_EQ(failed.back().GetResult(), each.mResult) << each.mFault;
    }
    EXPECT_THAT([&] { Settled({{"unknown", good}}, {}).GetReadyValue(); },
                testing::ThrowsMessage<std::out_of_range>("invalid map<K, T> key"));
    EXPECT_EQ(ReadBack(ResourceOf(UploadPattern(2))), Pattern(kPatternSize, 2));
}

} // namespace
} // namespace quvml::gpu
