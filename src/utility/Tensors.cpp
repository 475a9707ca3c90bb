/*
 * Wraps shared memory in tensor features, and makes rows of zero tensors for padding from input
 * descriptions. For padding, each description is checked before its memory is allocated; the
 * zeroed buffer then goes through the packed variant, which derives the strides, to the general
 * one. One unusable description throws, and the tensors already made for that row are released.
 */
#include <quvml/Tensors.h>

#include "features/RecycledMemoryTensorMLFeature.h"
#include "utility/TensorSizes.h"

#include <quvml/Results.h>

#include <algorithm>
#include <span>
#include <string>

namespace quvml::utility {
namespace {

/// The largest zero tensor that padding makes. A row is one image or the like, so a description that asks for more
/// is taken for a fault of the description, before anything is allocated.
constexpr std::uint64_t kLargestDummyTensorBytes = std::uint64_t{1} << 32;

[[noreturn]] void RefusePadding(const std::string& reason)
{
    throw quvcore::config::quv_exception("Cannot pad a batch: " + reason, eBadFeatureDescriptions);
}

/// The bytes of a zero tensor as described. Throws `eBadFeatureDescriptions`, saying why, when it cannot be made.
std::uint64_t CheckDummyByteSize(const std::string& input, const ITensorFeatureDescription::ShapeType& shape,
                                 std::uint64_t elementSize)
{
    // Open dimensions are looked for before the size is computed. An open dimension is the largest
    // 64-bit number, so it would usually saturate the product and be reported as a tensor that is
    // too large, without naming the dimension at fault.
    if (const auto open = std::ranges::find(shape, kOpenDimension); open != shape.end()) {
        RefusePadding("dimension " + std::to_string(open - shape.begin()) + " of " + input + " is open");
    }
    const std::uint64_t bytes = CalculateByteSize(shape, elementSize);
    // The limit itself is still allowed: {1024, 1024, 1024} with 4-byte elements needs exactly
    // 2^32 bytes and passes, while one more in any dimension is refused.
    if (bytes > kLargestDummyTensorBytes) {
        RefusePadding(input + " needs " + (bytes == kSaturatedSize ? "more than 2^64" : std::to_string(bytes)) +
                      " bytes a row, and padding makes at most " + std::to_string(kLargestDummyTensorBytes));
    }
    return bytes;
}

} // namespace

IMLFeatureRef CreateTensor(std::shared_ptr<const RecycledMemory> memory, std::uint64_t elementSize,
                           ITensorMLFeatureAccessor::ShapeType shape, ITensorMLFeatureAccessor::StrideType strides)
{
    auto tensor = CreateComponent<RecycledMemoryTensorMLFeature>();
    // The component is created first and given its contents here, so it must not be handed out
    // before this call.
    tensor->Initialize(std::move(memory), elementSize, std::move(shape), std::move(strides));
    return tensor;
}

IMLFeatureRef CreatePackedTensor(std::shared_ptr<const RecycledMemory> memory, std::uint64_t elementSize,
                                 ITensorMLFeatureAccessor::ShapeType shape)
{
    ITensorMLFeatureAccessor::StrideType strides;
    // A shape without dimensions gets no strides; taking all but its last dimension would wrap the
    // count below zero.
    if (!shape.empty()) {
        // Leaving out the last dimension gives one stride for each dimension: {2, 3, 4} yields {6,
        // 2, 1}. This has to read the shape before the return statement moves it away.
        strides = ReversedRunningProducts(std::span(shape).first(shape.size() - 1));
    }
    return CreateTensor(std::move(memory), elementSize, std::move(shape), std::move(strides));
}

FeatureContainerVector CreateDummyTensors(const FeatureDescriptions& descriptions)
{
    FeatureContainerVector tensors;
    tensors.reserve(descriptions.size());
    for (std::size_t index = 0; index < descriptions.size(); ++index) {
        const InterfaceRef<IFeatureDescription>& description = descriptions[index];
        if (!description) {
            RefusePadding("input description " + std::to_string(index) + " is empty");
        }
        const std::string input = std::string("input \"") + description->GetName().GetText() + '"';
        const InterfaceRef<ITensorFeatureDescription> tensorDescription(description);
        if (!tensorDescription) {
            RefusePadding(input + " is not described as a tensor");
        }
        auto shape = tensorDescription->GetTensorShape();
        const std::uint64_t elementSize = GetTensorDataTypeSize(tensorDescription->GetTensorDataType());

        auto zeros = RecycledMemory::Create(CheckDummyByteSize(input, shape, elementSize));
        // The buffer is filled here, as the tensor takes it as const memory and the rows of a
        // batch share it afterwards.
        std::fill_n(zeros->Buffer(), zeros->Size(), 0);
        tensors.push_back(
            {description->GetName(), CreatePackedTensor(std::move(zeros), elementSize, std::move(shape))});
    }
    return tensors;
}

} // namespace quvml::utility
