// These cases use the DLL through its import library. Each suite needs its own arrangement of files: see
// CMakeLists.txt.

#include "tests/windows/DirectMLProbe.h"
#include "tests/windows/LoadingTest.h"

#include <quvml/graphics/DXGI.h>
#include <quvml/tests/ModelMock.h>

#include <quvcore/classref/Mocks.h>
#include <quvcore/debug/DebugDatabase.h>

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace quvml::tests {
namespace {

namespace fs = std::filesystem;

using testing::HasSubstr;
using testing::Not;

/// Where a module was loaded from; empty when it is not loaded. Null stands for the application.
fs::path FolderOf(const wchar_t* moduleName)
{
    const HMODULE module = GetModuleHandleW(moduleName);
    wchar_t path[MAX_PATH] = {};
    return module != nullptr && GetModuleFileNameW(module, path, MAX_PATH) != 0 ? fs::path(path).parent_path() : "";
}

std::uint64_t QueryFreeVideoMemory()
{
    DXGI_QUERY_VIDEO_MEMORY_INFO memory{};
    if (FAILED(FirstHighPerformanceAdapter()->QueryVideoMemoryInfo(0, DXGI_MEMORY_SEGMENT_GROUP_LOCAL, &memory))) {
        throw std::runtime_error("The adapter doesn't tell its memory");
    }
    return memory.Budget - memory.CurrentUsage;
}

class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const fs::path& folder) { fs::current_path(folder); }
    ~ScopedCurrentFolder() { fs::current_path(mPrevious); }

private:
    fs::path mPrevious = fs::current_path();
};

class WithoutDirectML : public LoadingTest {
protected:
    void SetUp() override
    {
        if (fs::exists(FolderOf(L"kernel32.dll") / kDirectML)) {
            GTEST_SKIP() << "This system has a DirectML.dll of its own";
        }
        LoadingTest::SetUp();
    }

    void ExpectFallback()
    {
        const std::string notFound = std::to_string(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
        EXPECT_THAT(mLog, HasSubstr("Failed to create DML device: " + notFound));
        EXPECT_THAT(mLog, HasSubstr(kFallback));
        EXPECT_EQ(FolderOf(kDirectML), "");
    }
};

TEST_F(WithoutDirectML, FallsBackAndGivesRightValuesInBatches)
{
    Load(BatchedInference::kEnabled);
    ExpectFallback();
    EXPECT_THAT(mLog, HasSubstr("simple_addition --> 128\r"));
    ExpectRightSums(2 * 128);
}

TEST_F(WithoutDirectML, BatchSizeComesFromTheRealAdaptersMemory)
{
    // A tenth of the free memory holds 60 rows, which is well inside the range that rounds up to 64.
    mModel = addition::MakeModel(QueryFreeVideoMemory() / 10 / 60 / (2 * sizeof(float)));
    Load();
    EXPECT_THAT(mLog, HasSubstr("simple_addition --> 64\r"));
}

TEST_F(WithoutDirectML, IgnoresACopyInTheCurrentFolderAndOnThePath)
{
    const ScopedCurrentFolder current(QUVML_DIRECTML_DIR);
    ASSERT_EQ(_wputenv((L"PATH=" + fs::current_path().native() + L';' + _wgetenv(L"PATH")).c_str()), 0);
    Load();
    ExpectFallback();
    ExpectRightSums();

    const HMODULE copy = LoadLibraryW(kDirectML);
    ASSERT_NE(copy, nullptr) << "The default search would not have found the copy either";
    FreeLibrary(copy);
}

/// Checks no values: under Wine, DirectML computes wrong ones. Skips where DirectML makes no device.
class WithDirectML : public LoadingTest {
protected:
    void SetUp() override
    {
        if (const HRESULT answer = AskDirectMLForADevice(); FAILED(answer)) {
            GTEST_SKIP() << "DirectML makes no device on this system (" << ResultText(answer)
                         << "), and these cases need a session on it";
        }
        LoadingTest::SetUp();
    }

    /// The folder that the profile is written to, which is also one that holds no DLL.
    static fs::path MakeEmptyFolder()
    {
        const fs::path folder = FolderOf(nullptr) / "profiles";
        fs::remove_all(folder);
        fs::create_directory(folder);
        return folder;
    }

    void ExpectDirectMLFrom(const fs::path& folder)
    {
        EXPECT_THAT(mLog, HasSubstr("Selected GPU: "));
        EXPECT_THAT(mLog, Not(HasSubstr("quvml::OrtEvaluator::LoadModel")));
        EXPECT_THAT(mLog, Not(HasSubstr(kFallback)));
        EXPECT_EQ(FolderOf(kDirectML), folder);
    }
};

TEST_F(WithDirectML, BesideTheLibraryItMakesASessionThatIsDescribedAndProfiled)
{
    const fs::path libraryFolder = FolderOf(L"quvmachinelearning.dll");
    ASSERT_NE(libraryFolder, FolderOf(nullptr));
    const ScopedCurrentFolder current(MakeEmptyFolder());
    auto& settings = quvcore::debug::DebugDatabase::Instance();
    settings.SetEntry("VORPA.ORT.ProfileModels", "true");
    Load();
    settings.RemoveEntry("VORPA.ORT.ProfileModels");
    ExpectDirectMLFrom(libraryFolder);

    InterfaceRef<IMLEvaluatorMetadata> metadata(mEvaluator);
    for (const auto& description : {metadata->GetInputDescription("input1"), metadata->GetInputDescription("input2"),
                                    metadata->GetOutputDescription("output1")}) {
        const InterfaceRef<ITensorFeatureDescription> tensor(description);
        EXPECT_EQ(tensor->GetTensorDataType(), features::kFloat32TensorFeatureType);
        EXPECT_THAT(tensor->GetTensorShape(), testing::ElementsAre(3));
    }
    metadata = {};
    EXPECT_EQ(support::AwaitResult(addition::Queue(mEvaluator, 0)), quvcore::kSuccess);
    Unload();

    const std::vector<fs::path> files(fs::directory_iterator("."), {});
    ASSERT_EQ(files.size(), 1U);
    EXPECT_THAT(files[0].filename().string(), testing::StartsWith("profile_simple_addition"));
    std::ifstream profile(files[0]);
    EXPECT_THAT(std::string(std::istreambuf_iterator(profile), {}), HasSubstr("DmlExecutionProvider"));
}

TEST_F(WithDirectML, BesideTheApplicationItIsFoundToo)
{
    ASSERT_NE(FolderOf(L"quvmachinelearning.dll"), FolderOf(nullptr));
    Load();
    ExpectDirectMLFrom(FolderOf(nullptr));
}

/// Where DirectML is there but makes no device, which is the case WithDirectML skips. Skips where it makes one.
class WithDirectMLThatMakesNoDevice : public LoadingTest {
protected:
    void SetUp() override
    {
        mAnswer = AskDirectMLForADevice();
        if (SUCCEEDED(mAnswer)) {
            GTEST_SKIP() << "DirectML makes a device on this system, which WithDirectML uses";
        }
        LoadingTest::SetUp();
    }

    HRESULT mAnswer = S_OK;
};

TEST_F(WithDirectMLThatMakesNoDevice, BesideTheLibraryItIsFoundAndItsRefusalLeadsToTheCPU)
{
    Load();
    EXPECT_THAT(mLog, HasSubstr("Failed to create DML device: " + std::to_string(mAnswer)));
    EXPECT_THAT(mLog, HasSubstr("DML setup exception (" + ResultText(mAnswer) + ")"));
    EXPECT_THAT(mLog, HasSubstr(kFallback));
    EXPECT_EQ(FolderOf(kDirectML), FolderOf(L"quvmachinelearning.dll"));
    ExpectRightSums();
}

using Exports = LoadingTest;

TEST_F(Exports, ModelMockServesAnotherModule)
{
    using quvcore::classref::NiceMock;

    mModel = NiceMock<ModelMock>::Create();
    EXPECT_CALL(*InterfaceRef<ModelMock>(mModel).Get(), GetONNXMLModel)
        .WillOnce(testing::Return(quvcore::utility::FileUtils::SimpleReadFileIntoBuffer(addition::kModelFile)));
    Load();
    EXPECT_THAT(mLog, HasSubstr("ModelMock --> 1\r"));
}

} // namespace
} // namespace quvml::tests
