#include <quvml/Debugging.h>

#include <quvcore/debug/Assert.h>
#include <vossa/vossa.h>

#include <array>
#include <cstdint>
#include <string_view>

VOSSA_TAGS("vorpa");

namespace quvml::debug::test {
namespace {

using namespace std::string_view_literals;
using quvcore::debug::ScDisableAsserts;

constexpr auto kArea = "quvmachinelearning.debug.MachineLearningUtils";

/// The floats 1 to 8 in the shape (2, 4), as an image and as text.
constexpr auto kTensorNumpyBuffer =
    "\x93NUMPY\x01\x00\x76\x00"
    "{'descr': '<f4', 'fortran_order': False, 'shape': (2, 4)}"
    "                                                            \n"
    "\x00\x00\x80\x3F\x00\x00\x00\x40\x00\x00\x40\x40\x00\x00\x80\x40"
    "\x00\x00\xA0\x40\x00\x00\xC0\x40\x00\x00\xE0\x40\x00\x00\x00\x41"sv;
static_assert(kTensorNumpyBuffer.size() == 160);

constexpr auto kExpected = R"({
    "Shape": [2, 4],

    "Data": [1, 2, 3, 4, 5, 6, 7, 8]
}

)"sv;

/// A tensor of 1, 2, 3 and so on.
template <class T = float>
IMLFeatureRef CreateTestTensor(const Vector<std::uint64_t>& shape)
{
    return CreateTensorFromData<T>(shape, [counter = T()]() mutable { return ++counter; });
}

std::string_view Bytes(const void* data, std::size_t size)
{
    return {static_cast<const char*>(data), size};
}

std::string_view Bytes(const ITensorMLFeatureAccessorRef& tensor)
{
    return Bytes(tensor->GetData(), tensor->GetCount() * tensor->GetDataTypeSize());
}

} // namespace

class MachineLearningUtilsTests : public vossa::TestBase {};

VOSSA_TEST_F(kArea, MachineLearningUtilsTests, TestCreateTensorFromData)
{
    constexpr std::array<short, 8> kElements{1, 2, 3, 4, 5, 6, 7, 8};

    const ITensorMLFeatureAccessorRef tensor(CreateTestTensor<short>({2, 4}));
    ASSERT_TRUE(tensor);
    ASSERT_EQ(tensor->GetCount(), kElements.size());
    ASSERT_THAT(tensor->GetShape(), testing::ElementsAre(2, 4));
    ASSERT_EQ(tensor->GetDataTypeSize(), sizeof(short));
    ASSERT_EQ(Bytes(tensor), Bytes(kElements.data(), sizeof(kElements)));
}

VOSSA_TEST_F(kArea, MachineLearningUtilsTests, TestCreateTensorFromNumpyInvalid)
{
    const ScDisableAsserts disableAsserts;
    ASSERT_FALSE(CreateTensorFromNumpy(RecycledMemory::Create(0)));
}

VOSSA_TEST_F(kArea, MachineLearningUtilsTests, TestCreateTensorFromNumpy)
{
    const auto image = RecycledMemory::Create(0);
    image->AttachToExternalBuffer(nullptr, kTensorNumpyBuffer.data(), kTensorNumpyBuffer.size());

    const ITensorMLFeatureAccessorRef tensor(CreateTensorFromNumpy(image));
    const ITensorMLFeatureAccessorRef expected(CreateTestTensor({2, 4}));
    ASSERT_TRUE(tensor);
    ASSERT_TRUE(expected);
    ASSERT_EQ(tensor->GetCount(), expected->GetCount());
    ASSERT_EQ(tensor->GetShape(), expected->GetShape());
    ASSERT_EQ(tensor->GetDataTypeSize(), expected->GetDataTypeSize());
    ASSERT_EQ(Bytes(tensor), Bytes(expected));
}

VOSSA_TEST_F(kArea, MachineLearningUtilsTests, TestDumpDataToNumpy)
{
    const ITensorMLFeatureAccessorRef tensor(CreateTestTensor({2, 4}));
    ASSERT_TRUE(tensor);

    const auto image = DumpDataToNumpy(tensor->GetData(), Bytes(tensor).size(), tensor->GetShape(), kFloat32);
    ASSERT_TRUE(image);
    ASSERT_EQ(Bytes(image->Buffer(), image->Size()), kTensorNumpyBuffer);
}

VOSSA_TEST_F(kArea, MachineLearningUtilsTests, TestDumpTensorToNumpy)
{
    const auto image = DumpTensorToNumpy(CreateTestTensor({2, 4}));
    ASSERT_TRUE(image);
    ASSERT_EQ(Bytes(image->Buffer(), image->Size()), kTensorNumpyBuffer);
}

VOSSA_TEST_F(kArea, MachineLearningUtilsTests, TestDumpTensorToNumpyNoTensor)
{
    const ScDisableAsserts disableAsserts;
    ASSERT_FALSE(DumpTensorToNumpy(IMLFeatureRef()));
}

VOSSA_TEST_F(kArea, MachineLearningUtilsTests, TestDumpTensorToString)
{
    ASSERT_EQ(quvcore::AsStringView(DumpTensorToString<float>(CreateTestTensor({2, 4}))), kExpected);
}

VOSSA_TEST_F(kArea, MachineLearningUtilsTests, TestDumpTensorToStringNoTensor)
{
    const ScDisableAsserts disableAsserts;
    ASSERT_TRUE(DumpTensorToString<float>(IMLFeatureRef()).empty());
}

} // namespace quvml::debug::test
