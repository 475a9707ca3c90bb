#pragma once

#include "onnxruntime/Prediction.h"

#include <quvml/IFeatureDescription.h>

namespace quvml::ort {

/// Logs under `label`, a line each, what a load finds amiss with a model's inputs, so that the host hears of it before
/// a request fails:
/// - each input that no request can give, as a request that gives it is refused;
/// - each difference between the host's descriptions of the inputs and the session's: an input that the model lacks,
///   one without a default that the host leaves out, and an element type or a shape that the session's input does not
///   take. A short batch is padded with rows made from the host's descriptions, so such a difference fails the batches
///   that need padding, and those only. A host that describes no input is not compared: its batches hold one request.
///
/// Throws what the host's descriptions throw.
void ReportInputs(const FeatureDescriptions& host, const DescriptionMap& session, const char* label);

} // namespace quvml::ort
