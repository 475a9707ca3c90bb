/*
 * Scripts one graphics adapter, then builds a new evaluator for each multiplier setting and reads
 * the batch size it chose once its model was set.
 */
#include "tests/EchoEvaluator.h"

#include <quvml/graphics/ScopedScript.h>

namespace quvml::tests {
namespace {

using graphics::software::ScopedScript;

TEST(VideoMemoryTest, BatchSizeComesFromATenthOfTheFreeMemoryAndIsNeverZero)
{
    // Free memory is 1680 - 1000 = 680 bytes, so a tenth is 68.
    ScopedScript graphics;
    // A tenth of the free bytes is 17 rows of 4.
    graphics.SetAdapters({{.mBudget = 1680, .mUsage = 1000}});
    // A setting without digits still gives a batch of one row.
    const std::pair<const char*, std::uint64_t> cases[] = {{"no digits", 1}, {"16", 24}};
    for (const auto& [multiplier, batchSize] : cases) {
        SetMultiplier(multiplier);
        Script script;
        const auto evaluator = CreateComponent<EchoEvaluator>(script);
        evaluator->SetModel(MakeNumberModel());
        EXPECT_EQ(evaluator->GetBatchSize(), batchSize) << multiplier;
    }
}

} // namespace
} // namespace quvml::tests
