/*
 * Checks the search through a serialized ONNX model for outputs whose first dimension is a fixed
 * number. Small models are encoded by hand with Field and ModelWithOutput, so that a test controls
 * the exact bytes of a dimension, including fields that are repeated or contradict each other.
 * Model files from the assets then confirm the result on complete models. The last test cuts such
 * a file short at each length and adds malformed bytes, for which the search may find nothing but
 * must not invent an output.
 */
#include "onnxruntime/DeclaredOutputs.h"
#include "tests/onnxruntime/EvaluatorTest.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace quvml::evaluatortests {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using DeclaredOutputsTest = EvaluatorTest;

/// Matches an output of this name whose first dimension the model fixes to `dimension`.
testing::Matcher<ort::FixedOutput> IsFixed(const char* name, std::int64_t dimension)
{
    // Both fields must match, so an output with the right name and a wrong dimension fails.
    return testing::AllOf(testing::Field(&ort::FixedOutput::mName, name),
                          testing::Field(&ort::FixedOutput::mFirstDimension, dimension));
}

std::span<const unsigned char> BytesOf(const std::string& message)
{
    // This is a view without a copy: the string must outlive the span. A temporary passed within
    // one call expression lives long enough.
    return {reinterpret_cast<const unsigned char*>(message.data()), message.size()};
}

/// A length-delimited field of fewer than 128 bytes.
std::string Field(int number, const std::string& contents)
{
    constexpr int kLengthDelimited = 2;
    // The key and the length each take one byte, which limits the number to 15. Field 7 gives 7 <<
    // 3 | 2 = 0x3A. The braces make a string of these two characters, not a repeated one.
    const std::string key{static_cast<char>(number << 3 | kLengthDelimited), static_cast<char>(contents.size())};
    return key + contents;
}

/// A model with one output, "output", whose shape has these dimensions.
std::string ModelWithOutput(const std::vector<std::string>& dimensions)
{
    std::string shape;
    for (const std::string& dimension : dimensions) {
        // An empty dimension still adds a key and a zero length, so it counts as a dimension about
        // which nothing is known.
        shape += Field(1, dimension);
    }
    // The messages nest from the inside out: dimensions in a shape (1), the shape in a tensor type
    // (2), that in a type (1), the type beside the name in an output (2 and 1), the output in the
    // graph (12) and the graph in the model (7).
    const std::string tensorType = Field(1, Field(2, shape));
    return Field(7, Field(12, Field(1, "output") + Field(2, tensorType)));
}

TEST_F(DeclaredOutputsTest, FindsAnOutputByItsFirstDimensionAsWritten)
{
    const std::string one = "\x08\x01";
    const std::string eight = "\x08\x08";
    // A varint carries seven bits in each byte, lowest first: 0x2C + (2 << 7) = 44 + 256 = 300.
    const std::string threeHundred = "\x08\xAC\x02";
    const std::string batch = Field(2, "batch");
    const std::string denoted = Field(3, "DATA_BATCH");
    // Marks the cases in which no output may be found; no case expects a real dimension of 0.
    constexpr std::int64_t kFree = 0;
    // The order within a dimension matters. The number and the parameter exclude each other and
    // the last one written wins, so 8 followed by 1 reads as 1, and 8 followed by a parameter is
    // free. A number denoted DATA_BATCH also counts as free, while another denotation leaves it
    // fixed.
    const std::vector<std::tuple<const char*, std::vector<std::string>, std::int64_t>> cases{
        {"a number", {eight, eight}, 8},
        {"a number before another", {one, eight}, 1},
        {"a number of two bytes", {threeHundred, eight}, 300},
        {"the last of two numbers", {eight + one, eight}, 1},
        {"a number and another denotation", {eight + Field(3, "DATA_CHANNEL"), eight}, 8},
        {"a number denoted as the batch", {eight + denoted, eight}, kFree},
        {"a parameter, before a number", {batch, eight}, kFree},
        {"a parameter denoted as the batch", {batch + denoted, eight}, kFree},
        {"a number overridden by a parameter", {eight + batch, eight}, kFree},
        {"unknown", {"", eight}, kFree},
        {"no dimension", {}, kFree},
    };
    for (const auto& [firstDimension, dimensions, fixedTo] : cases) {
        SCOPED_TRACE(firstDimension);
        const auto found = ort::FindOutputsWithFixedFirstDimension(BytesOf(ModelWithOutput(dimensions)));
        if (fixedTo != kFree) {
            EXPECT_THAT(found, ElementsAre(IsFixed("output", fixedTo)));
        } else {
            EXPECT_THAT(found, IsEmpty());
        }
    }

    for (const char* model : {"simple_addition", "pass_through", "drop_negative_rows", "unusual_inputs"}) {
        const auto bytes = ReadAsset(std::string(model) + ".onnx");
        EXPECT_THAT(ort::FindOutputsWithFixedFirstDimension({bytes->Buffer(), bytes->Size()}), IsEmpty()) << model;
    }
    for (const auto& [model, dimension] : {std::pair("transposed_rows", 8), std::pair("one_declared_row", 1)}) {
        const auto bytes = ReadAsset(std::string(model) + ".onnx");
        EXPECT_THAT(ort::FindOutputsWithFixedFirstDimension({bytes->Buffer(), bytes->Size()}),
                    ElementsAre(IsFixed("output", dimension)))
            << model;
    }
}

TEST_F(DeclaredOutputsTest, ReadsNothingBeyondTheBytesAndNothingFromBrokenOnes)
{
    const auto model = ReadAsset("transposed_rows.onnx");
    const std::span<const unsigned char> bytes(model->Buffer(), model->Size());
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        // The sanitizers see a read past the end: each prefix has its own copy of the bytes.
        const std::vector<unsigned char> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
        const auto found = ort::FindOutputsWithFixedFirstDimension(prefix);
        // A cut model may lose the output or still show it whole, but a half-read dimension must
        // not come out as another number.
        EXPECT_THAT(found, testing::AnyOf(IsEmpty(), ElementsAre(IsFixed("output", 8)))) << size << " bytes";
    }
    // The key 0x3A announces a graph of 127 bytes, but only 12 follow.
    EXPECT_THAT(ort::FindOutputsWithFixedFirstDimension(BytesOf("\x3A\x7F not a model")), IsEmpty());
    // Each 0xFF says that another byte follows, and a varint has at most ten bytes, so this key
    // never ends.
    EXPECT_THAT(ort::FindOutputsWithFixedFirstDimension(BytesOf(std::string(11, '\xFF'))), IsEmpty());
}

} // namespace
} // namespace quvml::evaluatortests
