#pragma once

#include <quvml/Debugging.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quvml::debug {

/// What stands before the header's text in an image: the magic, the version 1.0, and the text's length in 16 bits.
inline constexpr std::string_view kNumpySignature("\x93NUMPY\x01\x00", 8);
inline constexpr std::size_t kNumpyPreambleSize = kNumpySignature.size() + sizeof(std::uint16_t);

/// What the text of a header says about the data after it.
struct NumpyHeader {
    std::uint64_t mItemSize = 0;
    bool mIsFortranOrder = false;
    Vector<std::uint64_t> mShape;
};

/// The text of a header, padded so that the data start on a 64-byte boundary of the image.
std::string BuildNumpyHeader(NumpyDataType type, std::span<const std::uint64_t> shape);

/// Nothing when `text` is no header or names a type that the library lacks. Takes linear time whatever the text.
/// Throws `boost::bad_lexical_cast` for a dimension beyond 64 bits.
std::optional<NumpyHeader> ParseNumpyHeader(std::string_view text);

} // namespace quvml::debug
