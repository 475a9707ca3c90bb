#include <quvml/Debugging.h>

#include "NumpyHeader.h"
#include "utility/TensorSizes.h"

#include <quvml/Tensors.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quvml::debug {
namespace {

std::optional<NumpyDataType> DataTypeOfSize(std::uint64_t elementSize)
{
    switch (elementSize) {
    case sizeof(std::uint8_t):
        return kUInt8;
    case sizeof(float):
        return kFloat32;
    case sizeof(double):
        return kFloat64;
    default:
        return std::nullopt;
    }
}

/// Empty unless `image` has the preamble of version 1.0 and all the text that this announces.
std::string_view HeaderTextOf(const RecycledMemory& image)
{
    if (image.Buffer() == nullptr || image.Size() < kNumpyPreambleSize) {
        return {};
    }
    const std::string_view bytes(reinterpret_cast<const char*>(image.Buffer()), image.Size());
    const unsigned char* const lengthBytes = image.Buffer() + kNumpySignature.size();
    const std::size_t length = lengthBytes[0] | lengthBytes[1] << 8;
    if (!bytes.starts_with(kNumpySignature) || kNumpyPreambleSize + length > bytes.size()) {
        return {};
    }
    return bytes.substr(kNumpyPreambleSize, length);
}

} // namespace

std::shared_ptr<RecycledMemory> DumpDataToNumpy(const unsigned char* data, std::uint64_t size,
                                                Vector<std::uint64_t> shape, NumpyDataType type)
{
    const std::string header = BuildNumpyHeader(type, shape);
    if (header.size() > std::numeric_limits<std::uint16_t>::max()) {
        return nullptr;
    }
    auto image = RecycledMemory::Create(utility::SaturatingAdd(kNumpyPreambleSize + header.size(), size));
    unsigned char* next = std::ranges::copy(kNumpySignature, image->Buffer()).out;
    *next++ = static_cast<unsigned char>(header.size());
    *next++ = static_cast<unsigned char>(header.size() >> 8);
    next = std::ranges::copy(header, next).out;
    std::copy_n(data, size, next);
    return image;
}

std::shared_ptr<RecycledMemory> DumpTensorToNumpy(const IMLFeatureRef& feature)
{
    const ITensorMLFeatureAccessorRef tensor(feature);
    if (!tensor) {
        return nullptr;
    }
    const std::uint64_t elementSize = tensor->GetDataTypeSize();
    const auto type = DataTypeOfSize(elementSize);
    return type ? DumpDataToNumpy(tensor->GetData(), tensor->GetCount() * elementSize, tensor->GetShape(), *type)
                : nullptr;
}

IMLFeatureRef CreateTensorFromNumpy(const std::shared_ptr<const RecycledMemory>& memory)
{
    if (!memory) {
        return {};
    }
    const std::string_view headerText = HeaderTextOf(*memory);
    auto header = ParseNumpyHeader(headerText);
    // The two orders differ only from two dimensions on, where the tensor would come out transposed.
    if (!header || (header->mIsFortranOrder && header->mShape.size() > 1)) {
        return {};
    }

    std::shared_ptr<RecycledMemory> data;
    const std::size_t dataOffset = kNumpyPreambleSize + headerText.size();
    if (const std::size_t dataSize = memory->Size() - dataOffset; dataSize != 0) {
        if (dataSize < utility::CalculateByteSize(header->mShape, header->mItemSize)) {
            return {};
        }
        data = RecycledMemory::Create(0);
        data->AttachToExternalBuffer(memory, memory->Buffer() + dataOffset, dataSize);
    }
    auto strides = utility::ReversedRunningProducts(header->mShape);
    return utility::CreateTensor(std::move(data), header->mItemSize, std::move(header->mShape), std::move(strides));
}

} // namespace quvml::debug
