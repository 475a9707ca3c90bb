/*
 * Makes random identifiers and turns them into text. ToString writes the layout that the text
 * constructor parses, so its output can be read back.
 */
#include <quvcore/utility/Guid.h>

#include <quvcore/config/Exceptions.h>

#include <iomanip>
#include <locale>
#include <random>
#include <sstream>

namespace quvcore::utility {

Guid Guid::CreateUnique()
{
    std::random_device entropy;
    std::uniform_int_distribution<std::uint64_t> anyWord;
    return Guid(std::bit_cast<_GUID>(Words{anyWord(entropy), anyWord(entropy)}));
}

std::string Guid::ToString() const
{
    std::ostringstream text;
    // The global locale could put grouping marks into the numbers.
    text.imbue(std::locale::classic());
    text << std::hex << std::uppercase << std::setfill('0');
    text << std::setw(8) << Data1 << '-' << std::setw(4) << Data2 << '-' << std::setw(4) << Data3;
    for (std::size_t i = 0; i < sizeof(Data4); ++i) {
        // The width lasts for one insertion, so the dash goes before it. Without the cast to
        // unsigned, a byte would print as a character.
        text << (i == 0 || i == 2 ? "-" : "") << std::setw(2) << unsigned{Data4[i]};
    }
    return text.str();
}

void Guid::ThrowMalformed(std::string_view text)
{
    throw config::quv_exception(std::string("Malformed GUID: ").append(text), config::eInvalidArgument);
}

std::ostream& operator<<(std::ostream& stream, const Guid& guid)
{
    return stream << guid.ToString();
}

} // namespace quvcore::utility
