/*
 * Sends tensors through the .npy format in both directions, with a real NumPy at the other end.
 * Exchange dumps six elements to ours.npy, runs the Python script as a child process, then loads
 * theirs.npy from the same folder and compares shape, element size and bytes. A failed command or
 * an unreadable theirs.npy ends the exchange for that type only.
 */
#include "tests/Bytes.h"

#include <quvml/Debugging.h>

#include <gmock/gmock.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace quvml::tests {
namespace {

using namespace debug;

/// Exchanges images with NumPy itself, through files that `numpy_exchange.py` reads and writes.
class NumpyExchangeTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X's in place, so it needs a mutable string. If it fails,
        // mFolder stays empty and TearDown has nothing to remove.
        std::string folder = std::filesystem::temp_directory_path() / "quvml-XXXXXX";
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        mFolder = folder;
    }

    void TearDown() override { std::filesystem::remove_all(mFolder); }

    template <class T>
    void Exchange(NumpyDataType type, const char* numpyType)
    {
        SCOPED_TRACE(numpyType);
        // For uint32 the -2 wraps to 4294967294. 16'000'000 is below 2^24, so float holds it
        // exactly.
        const std::array<T, 6> elements{static_cast<T>(-2), 0, 1, 300, 70'000, 16'000'000};
        const auto ours =
            DumpDataToNumpy(reinterpret_cast<const unsigned char*>(elements.data()), sizeof(elements), {2, 3}, type);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // Python opens it.
        std::ofstream(mFolder / "ours.npy", std::ios::binary) << BytesOf(*ours);

        std::ostringstream command;
        // Streaming a path puts it in quotes, which keeps folders with spaces whole in the shell.
        command << std::filesystem::path(QUVML_PYTHON) << ' ' << std::filesystem::path(QUVML_NUMPY_EXCHANGE) << ' '
                << mFolder << ' ' << numpyType;
        ASSERT_EQ(std::system(command.str().c_str()), 0) << command.str();

        const ITensorMLFeatureAccessorRef theirs(Read("theirs.npy"));
        ASSERT_TRUE(theirs);
        EXPECT_THAT(theirs->GetShape(), testing::ElementsAre(2, 3));
        EXPECT_EQ(theirs->GetDataTypeSize(), sizeof(T));
        EXPECT_EQ(BytesOf(theirs->GetData(), theirs->GetCount() * sizeof(T)), BytesOf(&elements, sizeof(elements)));
        // Read also expects the file to exist, so a missing file cannot pass for a refused one.
        EXPECT_FALSE(Read("column_major.npy"));
    }

private:
    IMLFeatureRef Read(const char* name) const
    {
        std::ifstream file(mFolder / name, std::ios::binary);
        EXPECT_TRUE(file) << name;
        return CreateTensorFromNumpy(MemoryOf(std::string(std::istreambuf_iterator<char>(file), {})));
    }

    std::filesystem::path mFolder;
};

TEST_F(NumpyExchangeTest, ImagesOfTheWiderTypesGoBothWays)
{
    Exchange<std::int32_t>(kInt32, "int32");
    Exchange<std::uint32_t>(kUInt32, "uint32");
    Exchange<float>(kFloat32, "float32");
    Exchange<double>(kFloat64, "float64");
}

} // namespace
} // namespace quvml::tests
