#pragma once

#include <cstdint>

/// What the library reads and writes of an ONNX model file's encoding, the protocol buffers' wire format: the numbers
/// of the fields it uses, and how a field's key and a varint are laid out.
namespace quvml::ort::encoding {

inline constexpr std::uint64_t kModelIrVersion = 1;
inline constexpr std::uint64_t kModelGraph = 7;
inline constexpr std::uint64_t kModelOperatorSet = 8;
inline constexpr std::uint64_t kOperatorSetVersion = 2;
inline constexpr std::uint64_t kGraphNode = 1;
inline constexpr std::uint64_t kGraphName = 2;
inline constexpr std::uint64_t kGraphInput = 11;
inline constexpr std::uint64_t kGraphOutput = 12;
inline constexpr std::uint64_t kNodeInput = 1;
inline constexpr std::uint64_t kNodeOutput = 2;
inline constexpr std::uint64_t kNodeOperator = 4;
inline constexpr std::uint64_t kValueName = 1;
inline constexpr std::uint64_t kValueType = 2;
inline constexpr std::uint64_t kTypeTensor = 1;
inline constexpr std::uint64_t kTensorElementType = 1;
inline constexpr std::uint64_t kTensorShape = 2;
inline constexpr std::uint64_t kShapeDimension = 1;
inline constexpr std::uint64_t kDimensionValue = 1;
inline constexpr std::uint64_t kDimensionParameter = 2;
inline constexpr std::uint64_t kDimensionDenotation = 3;

enum class WireType : std::uint8_t { kVarint = 0, kFixed64 = 1, kLength = 2, kFixed32 = 5 };

/// A field's key holds its number above its wire type.
inline constexpr unsigned kKeyTypeBits = 3;
inline constexpr std::uint64_t kKeyTypeMask = 7;
/// Each byte of a varint holds seven of its bits, the lowest first, and a flag for one more byte.
inline constexpr unsigned kVarintDigitBits = 7;
inline constexpr unsigned char kVarintDigit = 0x7F;
inline constexpr unsigned char kVarintMore = 0x80;

} // namespace quvml::ort::encoding
