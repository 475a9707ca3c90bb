/*
 * Makes tensors from generator functions and compares the text that they are dumped to. Dump turns
 * a feature into a string, DumpPair does so for a tensor of two given values, and Text builds the
 * exact layout expected. Impossible sizes throw, whereas reading a tensor as a type of another
 * size gives an empty string.
 */
#include "tests/Bytes.h"

#include <quvml/Debugging.h>
#include <quvml/Tensors.h>

#include <gmock/gmock.h>

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace quvml::tests {
namespace {

using debug::CreateTensorFromData;
using testing::ElementsAre;

template <class T>
std::string Dump(const IMLFeatureRef& feature)
{
    return std::string(quvcore::AsStringView(debug::DumpTensorToString<T>(feature)));
}

template <class T>
std::string DumpPair(T first, T second)
{
    // The counter lives in the lambda, so the first call yields `first` and the next one `second`.
    return Dump<T>(CreateTensorFromData<T>({2}, [=, calls = 0]() mutable { return calls++ == 0 ? first : second; }));
}

std::string Text(const std::string& shape, const std::string& data)
{
    return "{\n    \"Shape\": [" + shape + "],\n\n    \"Data\": [" + data + "]\n}\n\n";
}

TEST(TensorDebuggingTest, EveryElementTypeIsMadeAndWritten)
{
    // signed char is written as a number, plain char as a character.
    EXPECT_EQ(DumpPair<signed char>(-1, 65), Text("2", "-1, 65"));
    EXPECT_EQ(DumpPair<char>('A', 'z'), Text("2", "A, z"));
    EXPECT_EQ(DumpPair<short>(-300, 7), Text("2", "-300, 7"));
    EXPECT_EQ(DumpPair<int>(-70'000, 7), Text("2", "-70000, 7"));
    EXPECT_EQ(DumpPair<float>(0.5F, 1e7F), Text("2", "0.5, 1e+07"));
    // Floating-point text has six significant digits, so it does not restore the exact value.
    EXPECT_EQ(DumpPair<double>(1.0 / 3, -1), Text("2", "0.333333, -1"));
    EXPECT_EQ(DumpPair<long long>(LLONG_MIN, 7), Text("2", "-9223372036854775808, 7"));
    EXPECT_EQ(DumpPair<bool>(true, false), Text("2", "1, 0"));
}

TEST(TensorDebuggingTest, ACopyOfTheGeneratorIsCalledOnceForEachElement)
{
    const std::function<int()> counter = [calls = 0]() mutable { return ++calls; };
    const IMLFeatureRef matrix = CreateTensorFromData({2, 3}, counter);
    EXPECT_EQ(Dump<int>(matrix), Text("2, 3", "1, 2, 3, 4, 5, 6"));
    EXPECT_THAT(ITensorMLFeatureAccessorRef(matrix)->GetStrides(), ElementsAre(6, 2, 1));
    // An empty shape still has one element. It is 1 again because the first tensor advanced only
    // its own copy of the counter.
    EXPECT_EQ(Dump<int>(CreateTensorFromData({}, counter)), Text("", "1"));

    // A dimension of 0 leaves no element to generate, so the null generator is not called; the
    // next line needs one element and does call it.
    EXPECT_EQ(Dump<int>(CreateTensorFromData<int>({2, 0}, nullptr)), Text("2, 0", ""));
    EXPECT_THROW(CreateTensorFromData<int>({1}, nullptr), std::bad_function_call);
}

TEST(TensorDebuggingTest, SizeBeyond64BitsIsRefused)
{
    // 2^32 * 2^32 elements overflow the count itself. In the next line the count fits, but 2^61 *
    // 8 bytes do not. The generators are null, so std::length_error also shows that the size is
    // checked before any call.
    EXPECT_THROW(CreateTensorFromData<char>({1ULL << 32, 1ULL << 32}, nullptr), std::length_error);
    EXPECT_THROW(CreateTensorFromData<double>({1ULL << 61}, nullptr), std::length_error);
}

TEST(TensorDebuggingTest, TypeOfAnotherSizeGivesNoText)
{
    const IMLFeatureRef floats = CreateTensorFromData<float>({3}, [] { return 1.F; });
    EXPECT_EQ(Dump<double>(floats), "");
    // The 12 bytes would divide evenly into six shorts, yet the element size has to match.
    EXPECT_EQ(Dump<short>(floats), "");
}

TEST(TensorDebuggingTest, AnyBytesAreReadSafely)
{
    constexpr std::array kElements{1.5, -2.0};
    // The extra byte in front moves the doubles to an odd offset, so they cannot be read through
    // an aligned pointer.
    const auto block = MemoryOf("x" + std::string(BytesOf(&kElements, sizeof(kElements))));
    const auto unaligned = RecycledMemory::Create(0);
    unaligned->AttachToExternalBuffer(block, block->Buffer() + 1, sizeof(kElements));
    EXPECT_EQ(Dump<double>(utility::CreatePackedTensorWithType<double>(unaligned, {2})), Text("2", "1.5, -2"));

    // Neither byte is a valid bool representation, yet any nonzero byte is written as 1.
    EXPECT_EQ(Dump<bool>(utility::CreatePackedTensorWithType<bool>(MemoryOf("\x02\xFF"), {2})), Text("2", "1, 1"));
}

} // namespace
} // namespace quvml::tests
