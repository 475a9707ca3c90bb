/*
 * Checks the .npy writer and reader against images whose bytes are known. Header and Image
 * assemble an image by hand, Read parses it, and the dump functions are checked both by their text
 * and by reading their output back. An image that cannot be used gives a null tensor, while a
 * dimension too large for 64 bits throws. The last two tests feed the reader huge and damaged
 * headers, the latter judged by a regular expression.
 */
#include "tests/Bytes.h"

#include <quvml/Debugging.h>
#include <quvml/Tensors.h>

#include <gmock/gmock.h>
#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include <cstdint>
#include <random>
#include <regex>
#include <string>
#include <tuple>
#include <utility>

namespace quvml::tests {
namespace {

using namespace debug;
using namespace std::string_literals;
using testing::ElementsAre;
using testing::HasSubstr;
using Shape = Vector<std::uint64_t>;

// `shape` is the text between the parentheses, so a single dimension brings its own comma, as in
// "8,".
std::string Header(const std::string& descr, const std::string& shape, const std::string& fortranOrder = "False")
{
    return "{'descr': '" + descr + "', 'fortran_order': " + fortranOrder + ", 'shape': (" + shape + "), }\n";
}

// The prefix is 10 bytes: six of magic, two of version and the header length, low byte first. The
// `s` suffix keeps the zero byte of the version, which a plain literal would end at. No padding is
// added, so the data follow the header directly.
std::string Image(const std::string& header, std::size_t dataSize = 0)
{
    return "\x93NUMPY\x01\x00"s + static_cast<char>(header.size()) + static_cast<char>(header.size() >> 8) + header +
           std::string(dataSize, 'x');
}

ITensorMLFeatureAccessorRef Read(const std::string& image)
{
    return ITensorMLFeatureAccessorRef(CreateTensorFromNumpy(MemoryOf(image)));
}

TEST(NumpyTest, EveryTypeHasItsDescrAndReadsBack)
{
    const std::tuple<NumpyDataType, std::string, std::uint64_t> cases[] = {
        {kBool, "<?1", 1},   {kInt8, "<b1", 1},    {kUInt8, "<B1", 1},   {kInt32, "<i4", 4},
        {kUInt32, "<u4", 4}, {kFloat32, "<f4", 4}, {kFloat64, "<f8", 8},
    };
    const auto data = MemoryOf("abcdefghijklmnopqrstuvwx");
    for (const auto& [type, descr, itemSize] : cases) {
        // A shape of one dimension is written with a leading 1, so {3} comes back as (1, 3).
        const auto image = DumpDataToNumpy(data->Buffer(), 3 * itemSize, {3}, type);
        EXPECT_THAT(BytesOf(*image), HasSubstr("{'descr': '" + descr + "', 'fortran_order': False, 'shape': (1, 3)}"));

        const ITensorMLFeatureAccessorRef tensor(CreateTensorFromNumpy(image));
        ASSERT_TRUE(tensor) << descr;
        EXPECT_THAT(tensor->GetShape(), ElementsAre(1, 3));
        EXPECT_EQ(tensor->GetDataTypeSize(), itemSize);
        EXPECT_EQ(BytesOf(tensor->GetData(), tensor->GetCount() * itemSize), BytesOf(data->Buffer(), 3 * itemSize));
    }
    // A type value outside the table still gives an image, labelled '<f1'. The null pointer is
    // accepted along with a size of 0.
    EXPECT_THAT(BytesOf(*DumpDataToNumpy(nullptr, 0, {}, NumpyDataType{7})), HasSubstr("'<f1'"));
}

TEST(NumpyTest, DataStartOnTheFirst64ByteBoundaryAfterTheHeader)
{
    // The prefix of 10 bytes, the dictionary of 53 and the line feed make exactly 64, so no spaces
    // are added.
    EXPECT_EQ(BytesOf(*DumpDataToNumpy(nullptr, 0, {}, kFloat32)),
              Image("{'descr': '<f4', 'fortran_order': False, 'shape': ()}\n"));

    // The dictionary ends exactly on a boundary, so its line feed needs 64 more bytes.
    Shape shape(22, 1);
    // The two digits of 10 bring the shape text to 2 + 21 * 3 = 65 characters. With the 10 bytes
    // of prefix and the other 53 of the dictionary that makes 128, and the line feed pushes the
    // image to 192.
    shape.front() = 10;
    const auto image = DumpDataToNumpy(nullptr, 0, shape, kFloat32);
    EXPECT_EQ(image->Size(), 192);
    EXPECT_THAT(BytesOf(*image), testing::EndsWith("1)}" + std::string(63, ' ') + "\n"));
}

TEST(NumpyTest, HeaderMayFillItsSixteenBitsAndNoMore)
{
    // The shape text takes 3 * 21'824 - 2 = 65'470 characters, so prefix, dictionary and line feed
    // reach 65'534 and are padded to 65'536. One more dimension makes 65'537, padded to 65'600,
    // whose header of 65'590 bytes exceeds the 65'535 that the length field can state.
    const Shape longest(21'824, 1);
    const auto image = DumpDataToNumpy(nullptr, 0, longest, kFloat32);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Size(), 65'536);
    EXPECT_EQ(ITensorMLFeatureAccessorRef(CreateTensorFromNumpy(image))->GetShape(), longest);

    EXPECT_FALSE(DumpDataToNumpy(nullptr, 0, Shape(longest.size() + 1, 1), kFloat32));
}

TEST(NumpyTest, TensorIsLabelledByItsElementSize)
{
    const auto dump = [](std::uint64_t elementSize) {
        const auto data = MemoryOf(std::string(4 * elementSize, 'x'));
        // The tensor is given an element size but no type, so the label can only follow the size:
        // 4 bytes become '<f4' even if they held integers.
        return DumpTensorToNumpy(utility::CreatePackedTensor(data, elementSize, {2, 2}));
    };
    const std::pair<std::uint64_t, const char*> cases[] = {{1, "'<B1'"}, {4, "'<f4'"}, {8, "'<f8'"}};
    for (const auto& [elementSize, descr] : cases) {
        const auto image = dump(elementSize);
        ASSERT_TRUE(image) << descr;
        EXPECT_THAT(BytesOf(*image), HasSubstr(descr));
        // Prefix, dictionary and line feed take 68 bytes for this shape, which are padded to 128.
        EXPECT_EQ(image->Size(), 128 + 4 * elementSize);
    }
    for (const std::uint64_t elementSize : {0, 2, 16}) {
        EXPECT_FALSE(dump(elementSize)) << elementSize;
    }
}

TEST(NumpyTest, TensorViewsItsImageAndKeepsItAlive)
{
    constexpr std::size_t kDataSize = sizeof(float) * 24;
    auto image = MemoryOf(Image(Header("<f4", "2, 3, 4"), kDataSize));
    const std::weak_ptr watcher(image);

    ITensorMLFeatureAccessorRef tensor(CreateTensorFromNumpy(image));
    EXPECT_TRUE(tensor->GetData() == image->Buffer() + image->Size() - kDataSize);
    // There is one entry more than there are dimensions: the element count 24, then 2 * 3, 2 and
    // 1.
    EXPECT_THAT(tensor->GetStrides(), ElementsAre(24, 6, 2, 1));

    // From here on only the tensor can keep the image alive, which the weak pointer observes
    // without owning it.
    image.reset();
    EXPECT_FALSE(watcher.expired());
    tensor = {};
    EXPECT_TRUE(watcher.expired());
}

TEST(NumpyTest, ShapeFollowsTheHeaderAndCountTheData)
{
    // The count is the data size divided by the element size, rounded down, whatever the shape
    // says: 42 bytes of '<f4' give 10 although the shape holds 8. An empty shape stands for one
    // element, and an image without data is accepted with any of these shapes. Column-major order
    // is accepted for one dimension, where both orders are the same.
    const std::tuple<std::string, Shape, std::uint64_t> cases[] = {
        {Image(Header("<f4", "8,"), 32), {8}, 8},
        {Image(Header("<f4", ""), 4), {}, 1},
        {Image(Header("<f4", "2, 4"), 42), {2, 4}, 10},
        {Image(Header("<f4", "2, 4")), {2, 4}, 0},
        {Image(Header("<f4", "18446744073709551615,")), {UINT64_MAX}, 0},
        {Image(Header("<f4", "8,", "True"), 32), {8}, 8},
        {Image(R"({"descr":'<f8',"fortran_order":False,"shape":(1L,2L)})", 16), {1, 2}, 2},
    };
    for (const auto& [image, shape, count] : cases) {
        SCOPED_TRACE(image.substr(10));
        const auto tensor = Read(image);
        ASSERT_TRUE(tensor);
        EXPECT_EQ(tensor->GetShape(), shape);
        EXPECT_EQ(tensor->GetCount(), count);
    }
    // This is 2^64, one more than the largest dimension accepted above.
    EXPECT_THROW(Read(Image(Header("<f4", "18446744073709551616,"))), boost::bad_lexical_cast);
}

TEST(NumpyTest, UnusableImagesAreRefused)
{
    const std::string header = Header("<f4", "2, 4");
    // Offset 5 is the last letter of the magic, 6 and 7 are the version, and 8 is the low byte of
    // the header length. No data follow the header here, so a length raised by one reaches past
    // the end of the image.
    const auto withByte = [&](std::size_t offset, char value) { return Image(header).replace(offset, 1, 1, value); };
    // The column-major image has the full 32 bytes of data, so only its order can get it refused.
    // In the last case 2^32 * 2^32 wraps to 0 in 64 bits, and a plain comparison with the data
    // size would let it pass.
    const std::pair<const char*, std::string> cases[] = {
        {"wrong magic", withByte(5, 'X')},
        {"version 2.0", withByte(6, 2)},
        {"version 1.1", withByte(7, 1)},
        {"header longer than the image", withByte(8, static_cast<char>(header.size() + 1))},
        {"carriage return", Image(header.substr(0, header.size() - 1) + "\r\n")},
        {"keys out of order", Image("{'fortran_order': False, 'descr': '<f4', 'shape': (2, 4), }\n")},
        {"unknown type", Image(Header("<i8", "2, 4"))},
        {"big-endian type", Image(Header(">f4", "2, 4"))},
        {"descr of four characters", Image(Header(" <f4", "2, 4"))},
        {"column-major", Image(Header("<f4", "2, 4", "True"), 32)},
        {"size that wraps to 0", Image(Header("<f4", "4294967296, 4294967296"), 32)},
    };
    for (const auto& [name, image] : cases) {
        EXPECT_FALSE(Read(image)) << name;
    }
    EXPECT_FALSE(CreateTensorFromNumpy(nullptr));

    const std::string whole = Image(header, 32);
    // With 10 bytes of prefix, 60 of header and 32 of data, only the cuts to 70 and 102 bytes are
    // accepted. A cut inside the data is refused, unlike data that are merely absent.
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        const bool hasAllDataOrNone = size == whole.size() || size == whole.size() - 32;
        EXPECT_EQ(static_cast<bool>(Read(whole.substr(0, size))), hasAllDataOrNone) << "cut to " << size;
    }
}

TEST(NumpyTest, HostileHeaderOfTheLargestSizeIsRefused)
{
    // A matcher that backtracks tries every combination of the repeats, or runs out of stack first.
    for (const char* piece : {"descr:'',fortran_order:,shape:()", "'", " "}) {
        std::string header = "{";
        while (header.size() < UINT16_MAX) {
            header += piece;
        }
        // The loop may overshoot, so the header is cut to the largest length that the two bytes
        // can state. None of the pieces holds a closing brace, so no such header can match.
        header.resize(UINT16_MAX);
        EXPECT_FALSE(Read(Image(header))) << piece;
    }
}

TEST(NumpyTest, DamagedHeadersAreAcceptedExactlyWhenTheyMatchThePattern)
{
    // The dot matches neither line feed nor carriage return, so a line feed is allowed only at the
    // very end. The first group is greedy and must come out as exactly <f4.
    const std::regex pattern(R"(\{.*descr.*:.*'(.*).*'.*,.*fortran_order.*:(.*),.*shape.*:.*\((.*)\).*\}.*\n?)");
    const std::string pieces[] = {"", "", "", "{", "}", "(", ")", ":", ",", "'", " ", "\n", "\r", "descr", "shape"};

    // The default seed gives the same headers in each run, so a failure can be repeated.
    std::mt19937 random;
    for (int round = 0; round < 500; ++round) {
        std::string header = Header("<f4", "2, 4");
        for (int edit = 0; edit < 2; ++edit) {
            const std::size_t position = random() % header.size();
            const std::size_t length = random() % 2;
            // A length of 0 inserts the piece and 1 overwrites a character. An empty piece
            // therefore deletes a character or changes nothing.
            header.replace(position, length, pieces[random() % std::size(pieces)]);
        }
        std::smatch groups;
        const bool matches = std::regex_match(header, groups, pattern) && groups[1] == "<f4";
        ASSERT_EQ(static_cast<bool>(Read(Image(header))), matches) << header;
    }
}

} // namespace
} // namespace quvml::tests
