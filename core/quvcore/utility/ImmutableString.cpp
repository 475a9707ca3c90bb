/*
 * Puts the characters on the heap once, for copies to share, and writes them to streams.
 */
#include <quvcore/utility/ImmutableString.h>

#include <quvcore/allocator/STLAllocator.h>

#include <ostream>
#include <string>

namespace quvcore::utility {

ImmutableString::ImmutableString(std::string_view text) : mSize(text.size())
{
    using Storage = std::basic_string<char, std::char_traits<char>, allocator::STLAllocator<char>>;
    const auto storage = allocator::MakeShared<Storage>(text);
    // Shares ownership of the whole string object but points at its characters.
    mText = std::shared_ptr<const char>(storage, storage->c_str());
}

std::ostream& operator<<(std::ostream& stream, const ImmutableString& text)
{
    return stream << text.GetView();
}

} // namespace quvcore::utility
