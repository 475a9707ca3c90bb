#include "NumpyHeader.h"

#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <array>

namespace quvml::debug {
namespace {

constexpr auto kNotFound = std::string_view::npos;

struct NumpyType {
    /// The byte order, a letter for the kind, and the item size as one digit.
    std::string_view mDescr;
    NumpyDataType mType;
};

constexpr std::size_t kDescrLength = 3;

// The one-byte descrs are not NumPy's own, but stored images have them.
constexpr auto kNumpyDescrToDataType = std::to_array<NumpyType>({{"<?1", kBool},
                                                                 {"<b1", kInt8},
                                                                 {"<B1", kUInt8},
                                                                 {"<i4", kInt32},
                                                                 {"<u4", kUInt32},
                                                                 {"<f4", kFloat32},
                                                                 {"<f8", kFloat64}});

std::string NumpyDescr(NumpyDataType type)
{
    const auto known = std::ranges::find(kNumpyDescrToDataType, type, &NumpyType::mType);
    return '\'' + std::string(known != kNumpyDescrToDataType.end() ? known->mDescr : "<f1") + '\'';
}

/// Finds literals in a text from its end, each one before the last. Taking the latest place for each finds them in
/// order whenever that is possible at all, so it never has to go back.
class BackwardScanner {
public:
    explicit BackwardScanner(std::string_view text) : mRest(text) {}

    /// Moves to the start of `literal`, and returns what stood between it and the literal found before.
    std::string_view SkipTo(std::string_view literal)
    {
        const std::size_t position = mRest.rfind(literal);
        if (position == kNotFound) {
            mHasFoundAll = false;
            return {};
        }
        const std::string_view skipped = mRest.substr(position + literal.size());
        mRest = mRest.substr(0, position);
        return skipped;
    }

    bool HasFoundAll() const { return mHasFoundAll; }

private:
    std::string_view mRest;
    bool mHasFoundAll = true;
};

struct HeaderFields {
    std::string_view mDescr;
    std::string_view mFortranOrder;
    std::string_view mShape;
};

/// Matches one line of the form
///
///     {*descr*:*'DESCR'*,*fortran_order*:ORDER,*shape*:*(SHAPE)*}*
///
/// where * is any text. A regular-expression library would backtrack over it without bound.
std::optional<HeaderFields> MatchHeader(std::string_view text)
{
    if (text.ends_with('\n')) {
        text.remove_suffix(1);
    }
    if (!text.starts_with('{') || text.find_first_of("\r\n") != kNotFound) {
        return std::nullopt;
    }

    HeaderFields fields;
    BackwardScanner scanner(text);
    scanner.SkipTo("}");

    scanner.SkipTo(")");
    fields.mShape = scanner.SkipTo("(");
    scanner.SkipTo(":");
    scanner.SkipTo("shape");

    scanner.SkipTo(",");
    fields.mFortranOrder = scanner.SkipTo(":");
    scanner.SkipTo("fortran_order");

    scanner.SkipTo(",");
    scanner.SkipTo("'");
    fields.mDescr = scanner.SkipTo("'");
    scanner.SkipTo(":");
    scanner.SkipTo("descr");
    return scanner.HasFoundAll() ? std::optional(fields) : std::nullopt;
}

/// Every run of digits is one dimension.
Vector<std::uint64_t> ParseDimensions(std::string_view text)
{
    constexpr std::string_view kDigits = "0123456789";

    Vector<std::uint64_t> dimensions;
    for (std::size_t begin = text.find_first_of(kDigits); begin != kNotFound;) {
        const std::size_t end = std::min(text.find_first_not_of(kDigits, begin), text.size());
        dimensions.push_back(boost::lexical_cast<std::uint64_t>(text.data() + begin, end - begin));
        begin = text.find_first_of(kDigits, end);
    }
    return dimensions;
}

} // namespace

std::string BuildNumpyHeader(NumpyDataType type, std::span<const std::uint64_t> shape)
{
    constexpr std::size_t kDataAlignment = 64;

    std::string dimensions = shape.size() == 1 ? "1" : "";
    for (const std::uint64_t dimension : shape) {
        dimensions += (dimensions.empty() ? "" : ", ") + std::to_string(dimension);
    }
    std::string text = "{'descr': " + NumpyDescr(type) + ", 'fortran_order': False, 'shape': (" + dimensions + ")}";
    text.append(kDataAlignment - 1 - (kNumpyPreambleSize + text.size()) % kDataAlignment, ' ');
    return text + '\n';
}

std::optional<NumpyHeader> ParseNumpyHeader(std::string_view text)
{
    const auto fields = MatchHeader(text);
    if (!fields || fields->mDescr.size() != kDescrLength) {
        return std::nullopt;
    }
    NumpyHeader header{.mIsFortranOrder = fields->mFortranOrder.find("True") != kNotFound,
                       .mShape = ParseDimensions(fields->mShape)};
    if (std::ranges::count(kNumpyDescrToDataType, fields->mDescr, &NumpyType::mDescr) == 0) {
        return std::nullopt;
    }
    header.mItemSize = fields->mDescr.back() - '0';
    return header;
}

} // namespace quvml::debug
