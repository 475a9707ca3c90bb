/*
 * Lists the graph outputs of a serialized ONNX model whose first dimension is a fixed number, by
 * walking the protobuf bytes directly. `ForEachField` splits one message into fields, and the
 * visitors descend from the model through graph, output, type, tensor and shape to the first
 * dimension. Fields off that path, weights included, are stepped over without a look inside. Until
 * a result is stored, names and contents are views into the caller's bytes. Malformed bytes met on
 * the way give an empty list.
 */
#include "onnxruntime/DeclaredOutputs.h"

#include "onnxruntime/ModelEncoding.h"
#include "onnxruntime/SessionOptions.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace quvml::ort {
namespace {

using Bytes = std::span<const unsigned char>;

using namespace encoding;

/// Bytes that break the wire format.
struct MalformedMessage {};

constexpr std::uint64_t kFixed64Size = 8;
constexpr std::uint64_t kFixed32Size = 4;

struct Field {
    std::uint64_t mNumber = 0;
    WireType mType = WireType::kVarint;
    /// A varint field's value.
    std::uint64_t mValue = 0;
    /// A length-delimited field's contents.
    Bytes mBytes;

    // A field with the right number but another wire type is passed over, since its value would
    // not be in the member that the caller reads.
    bool Is(std::uint64_t number, WireType type) const { return mNumber == number && mType == type; }
};

Bytes Take(Bytes& bytes, std::uint64_t count)
{
    // All reading goes through this check, so a length that runs past the end of its message is
    // refused rather than followed.
    if (count > bytes.size()) {
        throw MalformedMessage();
    }
    const Bytes taken = bytes.first(count);
    bytes = bytes.subspan(count);
    return taken;
}

std::uint64_t ReadVarint(Bytes& bytes)
{
    std::uint64_t value = 0;
    // The low digits come first: 0xE5 0x0A is 101 + (10 << 7) = 1,381. Shifts run from 0 to 63, so
    // a number may have ten digits, as negative ones do; a tenth that announces another is
    // malformed.
    for (unsigned shift = 0; shift < 64; shift += kVarintDigitBits) {
        const unsigned char digit = Take(bytes, 1).front();
        value |= static_cast<std::uint64_t>(digit & kVarintDigit) << shift;
        if ((digit & kVarintMore) == 0) {
            return value;
        }
    }
    throw MalformedMessage();
}

/// Calls `visit` with each field of a message, in the order of its bytes. The groups that the format no longer has
/// are malformed here: no ONNX message holds one.
template <class Visitor>
void ForEachField(Bytes message, Visitor visit)
{
    while (!message.empty()) {
        const std::uint64_t key = ReadVarint(message);
        Field field{key >> kKeyTypeBits, static_cast<WireType>(key & kKeyTypeMask), 0, {}};
        switch (field.mType) {
        case WireType::kVarint:
            field.mValue = ReadVarint(message);
            break;
        case WireType::kFixed64:
            Take(message, kFixed64Size);
            break;
        case WireType::kLength:
            // The length is read before `Take` runs, so the contents start right after it.
            field.mBytes = Take(message, ReadVarint(message));
            break;
        case WireType::kFixed32:
            Take(message, kFixed32Size);
            break;
        default:
            // Without a known type there is no telling where the field ends.
            throw MalformedMessage();
        }
        visit(field);
    }
}

std::string_view AsText(Bytes bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

/// The number of a dimension that is one, without the batch's denotation. Of a number and a parameter, the last counts.
std::optional<std::int64_t> FindFixedDimension(Bytes dimension)
{
    std::optional<std::int64_t> number;
    bool isBatch = false;
    ForEachField(dimension, [&](const Field& field) {
        if (field.Is(kDimensionValue, WireType::kVarint)) {
            number = static_cast<std::int64_t>(field.mValue);
        } else if (field.Is(kDimensionParameter, WireType::kLength)) {
            number.reset();
        } else if (field.Is(kDimensionDenotation, WireType::kLength)) {
            isBatch = AsText(field.mBytes) == kBatchDenotation;
        }
    });
    // The denotation may come after the number, so the choice waits until all fields are read.
    return isBatch ? std::nullopt : number;
}

/// The first dimension of a value's tensor type, if it has one.
std::optional<Bytes> FindFirstDimension(Bytes type)
{
    std::optional<Bytes> first;
    const auto inShape = [&](const Field& field) {
        if (!first && field.Is(kShapeDimension, WireType::kLength)) {
            // An empty dimension still counts as the first. In a shape of an unknown dimension and
            // a 3, the 3 must not move up and pass for a fixed first dimension.
            first = field.mBytes;
        }
    };
    const auto inTensor = [&](const Field& field) {
        if (field.Is(kTensorShape, WireType::kLength)) {
            ForEachField(field.mBytes, inShape);
        }
    };
    ForEachField(type, [&](const Field& field) {
        if (field.Is(kTypeTensor, WireType::kLength)) {
            ForEachField(field.mBytes, inTensor);
        }
    });
    return first;
}

void AddIfFixed(Bytes value, Vector<FixedOutput>& outputs)
{
    std::string_view name;
    std::optional<std::int64_t> fixed;
    ForEachField(value, [&](const Field& field) {
        if (field.Is(kValueName, WireType::kLength)) {
            name = AsText(field.mBytes);
        } else if (field.Is(kValueType, WireType::kLength)) {
            const std::optional<Bytes> first = FindFirstDimension(field.mBytes);
            // A later type replaces an earlier one, even if it has no fixed first dimension.
            fixed = first ? FindFixedDimension(*first) : std::nullopt;
        }
    });
    if (fixed) {
        outputs.push_back({ImmutableString(name), *fixed});
    }
}

} // namespace

Vector<FixedOutput> FindOutputsWithFixedFirstDimension(std::span<const unsigned char> model)
{
    Vector<FixedOutput> outputs;
    try {
        ForEachField(model, [&](const Field& field) {
            if (field.Is(kModelGraph, WireType::kLength)) {
                ForEachField(field.mBytes, [&](const Field& member) {
                    if (member.Is(kGraphOutput, WireType::kLength)) {
                        AddIfFixed(member.mBytes, outputs);
                    }
                });
            }
        });
    } catch (const MalformedMessage&) {
        // Outputs found before the bad bytes are dropped too: the caller gets the whole list or
        // none of it.
        outputs.clear();
    }
    return outputs;
}

} // namespace quvml::ort
