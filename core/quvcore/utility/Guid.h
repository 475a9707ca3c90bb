#pragma once

#include <quvcore/config/Export.h>
#include <quvcore/utility/PlatformGuid.h>

#include <array>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace quvcore::utility {

/// A 16-byte identifier of a class, an interface or a feature type. All zero by default.
class Guid : public _GUID {
public:
    constexpr Guid() : _GUID{} {}

    explicit constexpr Guid(const _GUID& id) : _GUID(id) {}

    /// From the 36 characters "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", in either case. Any other text throws a
    /// `quv_exception` with `eInvalidArgument`, or fails to compile in a constant expression.
    explicit constexpr Guid(std::string_view text) : Guid()
    {
        constexpr std::string_view kLayout = "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX";
        if (text.size() != kLayout.size()) {
            ThrowMalformed(text);
        }
        std::array<std::uint8_t, sizeof(_GUID)> bytes{};
        std::size_t digitCount = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (kLayout[i] == 'X') {
                std::uint8_t& byte = bytes[digitCount++ / 2];
                byte = static_cast<std::uint8_t>(byte << 4 | ReadDigit(text, i));
            } else if (text[i] != '-') {
                ThrowMalformed(text);
            }
        }
        Data1 = std::uint32_t{bytes[0]} << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
        Data2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
        Data3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
        for (std::size_t i = 0; i < sizeof(Data4); ++i) {
            Data4[i] = bytes[8 + i];
        }
    }

    /// A new random identifier.
    QUVCORE_API static Guid CreateUnique();

    /// The 36-character text, in upper case.
    QUVCORE_API std::string ToString() const;

    friend bool operator==(const Guid& left, const Guid& right) { return left.AsWords() == right.AsWords(); }
    friend auto operator<=>(const Guid& left, const Guid& right) { return left.AsWords() <=> right.AsWords(); }

private:
    using Words = std::array<std::uint64_t, 2>;

    Words AsWords() const { return std::bit_cast<Words>(static_cast<const _GUID&>(*this)); }

    static constexpr int ReadDigit(std::string_view text, std::size_t index)
    {
        for (const std::string_view digits : {"0123456789ABCDEF", "0123456789abcdef"}) {
            if (const std::size_t value = digits.find(text[index]); value != std::string_view::npos) {
                return static_cast<int>(value);
            }
        }
        ThrowMalformed(text);
    }

    [[noreturn]] QUVCORE_API static void ThrowMalformed(std::string_view text);
};

QUVCORE_API std::ostream& operator<<(std::ostream& stream, const Guid& guid);

} // namespace quvcore::utility
