#include <quvcore/string/Conversions.h>

#include <boost/locale/encoding_utf.hpp>

#include <iomanip>

namespace quvcore::string {
namespace {

template <class To, class From>
std::basic_string<To> Transcode(std::basic_string_view<From> text)
{
    return boost::locale::conv::utf_to_utf<To>(text.data(), text.data() + text.size());
}

} // namespace

UTF16String AsciiToUTF16(std::string_view text)
{
    return UTF8to16(text);
}

UTF16String UTF8to16(std::string_view text)
{
    return Transcode<char16_t>(text);
}

UTF16String WcharToUTF16(std::wstring_view text)
{
    return Transcode<char16_t>(text);
}

UTF8String UTF16to8(std::u16string_view text)
{
    return ToUTF8String(Transcode<char>(text));
}

std::wstring UTF16ToWstring(std::u16string_view text)
{
    return Transcode<wchar_t>(text);
}

UTF8String ToHex(std::uint32_t value)
{
    UTF8StringStream text;
    text << "0x" << std::hex << std::uppercase << std::setfill('0') << std::setw(8) << value;
    return text.str();
}

std::string ReplaceInString(std::string_view pattern, std::initializer_list<std::string_view> texts)
{
    std::string result;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        if (pattern[i] != '@' || next < '0' || next > '9') {
            result += pattern[i];
            continue;
        }
        if (const auto index = static_cast<std::size_t>(next - '0'); index < texts.size()) {
            result += texts.begin()[index];
        }
        ++i;
    }
    return result;
}

} // namespace quvcore::string
