#pragma once

#include <quvcore/config/Export.h>
#include <quvcore/string/Conversions.h>

#include <compare>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string_view>

namespace quvcore::utility {

/// A UTF-8 text that never changes. Copies share the characters, and comparison is by value.
class ImmutableString {
public:
    ImmutableString() = default;

    /// Copies the text. A null pointer gives the empty string.
    ImmutableString(const char* text) : ImmutableString(std::string_view(text != nullptr ? text : "")) {}
    QUVCORE_API explicit ImmutableString(std::string_view text);

    static ImmutableString Create(const char* text) { return text; }

    /// Refers to a null-terminated text that lives as long as the process. Write `"text"_ImmutableString` instead.
    // NOLINTNEXTLINE(bugprone-reserved-identifier, readability-identifier-naming)
    static ImmutableString _PrivateCreateStatic(const char* text, std::size_t size)
    {
        ImmutableString result;
        result.mText = std::shared_ptr<const char>(std::shared_ptr<void>(), text);
        result.mSize = size;
        return result;
    }

    /// The null-terminated text, valid while this string or a copy of it lives.
    const char* GetText() const noexcept { return mText ? mText.get() : ""; }
    std::string_view GetView() const noexcept { return {GetText(), mText ? mSize : 0}; }
    UTF16String ToString() const { return string::UTF8to16(GetView()); }

    /// Copies share their characters, and then need not compare them.
    bool operator==(const ImmutableString& other) const noexcept
    {
        const std::string_view text = GetView();
        const std::string_view otherText = other.GetView();
        return (text.data() == otherText.data() && text.size() == otherText.size()) || text == otherText;
    }
    auto operator<=>(const ImmutableString& other) const noexcept { return GetView() <=> other.GetView(); }

private:
    std::shared_ptr<const char> mText;
    std::size_t mSize = 0;
};

QUVCORE_API std::ostream& operator<<(std::ostream& stream, const ImmutableString& text);

} // namespace quvcore::utility

namespace quvcore::literals {

/// An `ImmutableString` that costs no allocation, and no reference count when it is copied.
inline utility::ImmutableString operator""_ImmutableString(const char* text, std::size_t size)
{
    return utility::ImmutableString::_PrivateCreateStatic(text, size);
}

} // namespace quvcore::literals

template <>
struct std::hash<quvcore::utility::ImmutableString> {
    std::size_t operator()(const quvcore::utility::ImmutableString& text) const noexcept
    {
        return std::hash<std::string_view>()(text.GetView());
    }
};
