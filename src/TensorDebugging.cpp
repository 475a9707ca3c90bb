#include <quvml/Debugging.h>

#include "utility/TensorSizes.h"

#include <quvml/Tensors.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace quvml::debug {
namespace {

/// The element at `bytes`, which need not be aligned, in the type that a stream should show it as.
template <class T>
auto ReadElement(const unsigned char* bytes)
{
    if constexpr (std::same_as<T, bool>) {
        // Only two of a byte's values may be read as a bool.
        return *bytes != 0;
    } else if constexpr (std::same_as<T, signed char>) {
        return int{static_cast<T>(*bytes)};
    } else {
        T value;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }
}

template <class ItemAt>
void WriteList(quvcore::UTF8StringStream& stream, std::uint64_t count, ItemAt itemAt)
{
    stream << '[';
    for (std::uint64_t index = 0; index < count; ++index) {
        stream << (index == 0 ? "" : ", ") << itemAt(index);
    }
    stream << ']';
}

} // namespace

template <TensorElement T>
IMLFeatureRef CreateTensorFromData(const Vector<std::uint64_t>& shape, const std::function<T()>& generator)
{
    const std::uint64_t byteSize = utility::CalculateByteSize(shape, sizeof(T));
    if (byteSize == utility::kSaturatedSize) {
        throw std::length_error("quvml::debug::CreateTensorFromData: the tensor's size does not fit 64 bits");
    }
    auto memory = RecycledMemory::Create(byteSize);
    std::generate_n(reinterpret_cast<T*>(memory->Buffer()), byteSize / sizeof(T), generator);
    return utility::CreateTensorWithType<T>(std::move(memory), shape, utility::ReversedRunningProducts(shape));
}

template <TensorElement T>
quvcore::UTF8String DumpTensorToString(const IMLFeatureRef& feature)
{
    const ITensorMLFeatureAccessorRef tensor(feature);
    if (!tensor || tensor->GetDataTypeSize() != sizeof(T)) {
        return {};
    }
    const auto shape = tensor->GetShape();
    const unsigned char* const data = tensor->GetData();

    quvcore::UTF8StringStream stream;
    stream << "{\n    \"Shape\": ";
    WriteList(stream, shape.size(), [&](std::uint64_t index) { return shape[index]; });
    stream << ",\n\n    \"Data\": ";
    WriteList(stream, tensor->GetCount(),
              [&](std::uint64_t index) { return ReadElement<T>(data + index * sizeof(T)); });
    stream << "\n}\n\n";
    return stream.str();
}

#define QUVML_INSTANTIATE(T)                                                                                           \
    template QUVML_API IMLFeatureRef CreateTensorFromData<T>(const Vector<std::uint64_t>&, const std::function<T()>&); \
    template QUVML_API quvcore::UTF8String DumpTensorToString<T>(const IMLFeatureRef&)

QUVML_INSTANTIATE(signed char);
QUVML_INSTANTIATE(char);
QUVML_INSTANTIATE(short);
QUVML_INSTANTIATE(int);
QUVML_INSTANTIATE(float);
QUVML_INSTANTIATE(double);
QUVML_INSTANTIATE(long long);
QUVML_INSTANTIATE(bool);

} // namespace quvml::debug
