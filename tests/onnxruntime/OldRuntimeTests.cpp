/*
 * Gives the library a runtime that offers no API for any version, and checks that the initializers
 * then fail with a logged reason and that no evaluator can be created.
 */
#include "tests/Support.h"

#include <quvml/CreatePreferredEvaluator.h>

#include <quvcore/config/Initializers.h>

#include <onnxruntime_c_api.h>

#include <cstdint>
#include <string>

/// Takes the place of ONNX Runtime's only entry point in this program.
const OrtApiBase* ORT_API_CALL OrtGetApiBase() noexcept
{
    // ONNX Runtime's GetApi answers null for a version that it lacks, and the version string turns
    // up in the expected log line.
    static constexpr OrtApiBase kOldRuntime{[](std::uint32_t) noexcept -> const OrtApi* { return nullptr; },
                                            []() noexcept { return "1.15.1"; }};
    return &kOldRuntime;
}

namespace quvml {
namespace {

TEST(OldRuntimeTest, FailsTheInitializerAndSaysWhy)
{
    const std::string log =
        support::LogOf([] { EXPECT_EQ(quvcore::config::RunInitializers(), quvcore::config::eInitializerFailed); });

    EXPECT_THAT(log, testing::HasSubstr("quvml::onnxruntime: ONNX Runtime 1.15.1 is too old: it lacks API version 16"));
    EXPECT_EQ(CreatePreferredEvaluator({}, BatchedInference::kDisabled).GetResult(), quvcore::config::eClassNotFound);
}

} // namespace
} // namespace quvml
