#pragma once

#include <quvcore/config/Export.h>
#include <quvcore/string/UTF8String.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace quvcore {

using UTF16String = std::u16string;

namespace string {

// The conversions leave out what is not well-formed in the encoding that they read.

QUVCORE_API UTF16String AsciiToUTF16(std::string_view text);
QUVCORE_API UTF16String UTF8to16(std::string_view text);
QUVCORE_API UTF16String WcharToUTF16(std::wstring_view text);
QUVCORE_API UTF8String UTF16to8(std::u16string_view text);
QUVCORE_API std::wstring UTF16ToWstring(std::u16string_view text);

/// "0x" and eight upper-case digits: the form in which result codes are shown.
QUVCORE_API UTF8String ToHex(std::uint32_t value);

/// Puts `texts[k]` for each at sign that is followed by the digit k, or nothing when there are fewer texts.
QUVCORE_API std::string ReplaceInString(std::string_view pattern, std::initializer_list<std::string_view> texts);

} // namespace string
} // namespace quvcore
