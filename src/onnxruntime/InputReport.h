#pragma once

#include "onnxruntime/Prediction.h"

namespace quvml::ort {

/// Logs under `label`, a line each, what a load finds amiss with a model's inputs, so that the host hears of it before
/// a request fails: each input that no request can give, as a request that gives it is refused.
void ReportInputs(const DescriptionMap& session, const char* label);

} // namespace quvml::ort
