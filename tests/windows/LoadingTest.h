#pragma once

#include "tests/Support.h"
#include "tests/windows/Addition.h"

#include <quvcore/debug/Trace.h>

#include <string>

namespace quvml::tests {

inline constexpr const char* kFallback = "Falling back to CPU ORT evaluation";

/// Loads a model as a host does, and keeps all that the library logs and traces meanwhile.
class LoadingTest : public testing::Test {
protected:
    void SetUp() override
    {
        constexpr int kEverything = 7;
        ASSERT_EQ(quvcore::config::RunInitializers(), quvcore::kSuccess);
        quvcore::debug::SetTraceLevel("quvmachinelearning", kEverything);
    }

    void TearDown() override { Unload(); }

    void Load(BatchedInference batching = BatchedInference::kDisabled)
    {
        mLog = support::LogOf([&] { mEvaluator = support::Await(CreatePreferredEvaluator(mModel, batching)); });
    }

    /// Returns when the evaluator's session is gone.
    void Unload()
    {
        mEvaluator = {};
        addition::AwaitSoleOwnership(mModel);
    }

    void ExpectRightSums(int count = 1)
    {
        std::vector<Future<utility::FeatureContainerVector>> sums;
        for (int n = 0; n < count; ++n) {
            sums.push_back(addition::Queue(mEvaluator, static_cast<float>(n)));
        }
        for (int n = 0; n < count; ++n) {
            ASSERT_TRUE(addition::IsSumFor(static_cast<float>(n), support::Await(sums[n]))) << "request " << n;
        }
    }

    InterfaceRef<IMLModel> mModel = addition::MakeModel();
    InterfaceRef<IMLEvaluator> mEvaluator;
    std::string mLog;
};

} // namespace quvml::tests
