// usage: vossa_runner [googletest flags] [library]
//
// Loads a library, runs the registered initializers, and then the cases that the library carries. A relative path
// starts at this program's folder.

#include <gmock/gmock.h>
#include <quvcore/config/Initializers.h>
#include <quvcore/config/Result.h>
#include <quvcore/system/System.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

/// googletest expands parameterised suites while it parses its flags, so the library is needed before that.
const char* FindLibraryArgument(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (!std::string_view(argv[i]).starts_with('-')) {
            return argv[i];
        }
    }
    return VOSSA_DEFAULT_LIBRARY;
}

int Run(int argc, char** argv)
{
    const std::string library = FindLibraryArgument(argc, argv);
    quvcore::system::LoadSharedLibrary(library);
    if (const auto result = quvcore::config::RunInitializers(); !quvcore::ResultSucceeded(result)) {
        throw std::runtime_error("the initializers failed with code " + std::to_string(result));
    }

    testing::InitGoogleMock(&argc, argv);
    if (testing::UnitTest::GetInstance()->total_test_count() == 0) {
        throw std::runtime_error(library + " registers no case");
    }
    return RUN_ALL_TESTS();
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return Run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "vossa_runner: " << error.what() << '\n';
        return EXIT_FAILURE;
    }
}
