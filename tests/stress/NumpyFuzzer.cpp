// Reads the input as a NumPy image, and dumps the tensor both ways.

#include "tests/stress/Host.h"

#include <quvml/Debugging.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <typeinfo>

namespace stress {
namespace {

using namespace quvml::debug;

std::span<const unsigned char> GetBytes(const quvml::IMLFeatureRef& feature)
{
    const quvml::ITensorMLFeatureAccessorRef tensor(feature);
    return {tensor->GetData(), tensor->GetCount() * tensor->GetDataTypeSize()};
}

template <class... Elements>
bool DumpsAsText(const quvml::IMLFeatureRef& tensor)
{
    return (DumpTensorToString<Elements>(tensor).size() + ...) != 0;
}

void ReadAndDump(std::span<const std::uint8_t> bytes)
{
    // A view of the fuzzer's own block, which ends exactly where the image does.
    const auto image = quvml::RecycledMemory::Create(0);
    image->AttachToExternalBuffer(nullptr, bytes.data(), bytes.size());

    quvml::IMLFeatureRef tensor;
    try {
        tensor = CreateTensorFromNumpy(image);
    } catch (const std::bad_cast&) { // NOLINT(bugprone-empty-catch)
        // The documented answer to a dimension beyond 64 bits.
    }

    const bool hasText = DumpsAsText<bool, char, signed char, short, int, float, long long, double>(tensor);
    Require(hasText == static_cast<bool>(tensor), "every tensor, and nothing else, has a text");
    if (const auto dumped = DumpTensorToNumpy(tensor)) {
        const auto reread = CreateTensorFromNumpy(dumped);
        Require(reread && std::ranges::equal(GetBytes(reread), GetBytes(tensor)), "a dumped image reads back");
    }
}

} // namespace
} // namespace stress

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    stress::ReadAndDump({data, size});
    return 0;
}
