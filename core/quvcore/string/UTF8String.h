#pragma once

#include <quvcore/allocator/STLAllocator.h>

#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdio>
#include <cwchar>
#include <ios>
#include <locale>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

namespace quvcore {

/// Character traits for `unsigned char`, which the standard library does not promise. Those of `char` compare bytes
/// as unsigned too, so they do the work.
// NOLINTBEGIN(readability-identifier-naming)
struct UTF8Traits {
    using char_type = unsigned char;
    using int_type = int;
    using off_type = std::streamoff;
    using pos_type = std::streampos;
    using state_type = std::mbstate_t;
    using comparison_category = std::strong_ordering;

    static constexpr void assign(char_type& target, char_type value) noexcept { target = value; }
    static constexpr bool eq(char_type left, char_type right) noexcept { return left == right; }
    static constexpr bool lt(char_type left, char_type right) noexcept { return left < right; }
    static constexpr char_type to_char_type(int_type value) noexcept { return static_cast<char_type>(value); }
    static constexpr int_type to_int_type(char_type value) noexcept { return value; }
    static constexpr bool eq_int_type(int_type left, int_type right) noexcept { return left == right; }
    static constexpr int_type eof() noexcept { return EOF; }
    static constexpr int_type not_eof(int_type value) noexcept { return value == EOF ? 0 : value; }

    static std::size_t length(const char_type* text) { return Narrow::length(AsChars(text)); }

    static int compare(const char_type* left, const char_type* right, std::size_t count)
    {
        return Narrow::compare(AsChars(left), AsChars(right), count);
    }

    static const char_type* find(const char_type* text, std::size_t count, char_type value)
    {
        const char_type* const found = std::find(text, text + count, value);
        return found == text + count ? nullptr : found;
    }

    static char_type* move(char_type* target, const char_type* source, std::size_t count)
    {
        Narrow::move(reinterpret_cast<char*>(target), AsChars(source), count);
        return target;
    }

    static char_type* copy(char_type* target, const char_type* source, std::size_t count)
    {
        return move(target, source, count);
    }

    static char_type* assign(char_type* target, std::size_t count, char_type value)
    {
        std::fill_n(target, count, value);
        return target;
    }

private:
    using Narrow = std::char_traits<char>;

    static const char* AsChars(const char_type* text) { return reinterpret_cast<const char*>(text); }
};
// NOLINTEND(readability-identifier-naming)

/// A byte string over the core allocator.
using UTF8String = std::basic_string<unsigned char, UTF8Traits, allocator::STLAllocator<unsigned char>>;

inline UTF8String ToUTF8String(std::string_view text)
{
    return {text.begin(), text.end()};
}

/// The same bytes as `char`; valid while `text` lives unchanged.
inline std::string_view AsStringView(const UTF8String& text)
{
    return {reinterpret_cast<const char*>(text.data()), text.size()};
}

inline std::ostream& operator<<(std::ostream& stream, const UTF8String& text)
{
    return stream << AsStringView(text);
}

/// Formats into a `UTF8String` as a standard stream with default settings does, whatever the global locale.
class UTF8StringStream {
public:
    UTF8StringStream() { mStream.imbue(std::locale::classic()); }

    template <class T>
    UTF8StringStream& operator<<(const T& value)
    {
        mStream << value;
        return *this;
    }

    UTF8String str() const { return ToUTF8String(mStream.view()); } // NOLINT(readability-identifier-naming)

private:
    std::ostringstream mStream;
};

} // namespace quvcore
