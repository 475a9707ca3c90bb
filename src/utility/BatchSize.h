#pragma once

#include <quvml/IFeatureDescription.h>

#include <cstdint>

namespace quvml::utility {

/// How many rows of these inputs fit `byteBudget`, rounded up to a multiple of 8: at least 8, and at most 8 times the
/// setting "quvml.BatchSizeMultiplier" (16 by default). A budget of 0 gives 8 whatever the setting; any other gives 0
/// when the setting is 0. A setting that does not begin with a number reads as 0, and a warning names it and its text.
/// Any thread.
std::uint64_t CalculateOptimalBatchSize(std::uint64_t byteBudget, const FeatureDescriptions& inputDescriptions);

} // namespace quvml::utility
