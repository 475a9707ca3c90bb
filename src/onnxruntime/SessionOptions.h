#pragma once

#include <onnxruntime_cxx_api.h>

#include <cstdint>

namespace quvml::ort {

enum class Provider : std::int32_t { kCPU = 0, kDirectML = 1 };

/// Applies the settings that all our sessions have, and fixes every dimension denoted "DATA_BATCH" to `batchSize`.
/// Throws `Ort::Exception`, or what `AppendDirectMLProvider` throws; the options are then of no further use.
void ConfigureSessionOptions(Ort::SessionOptions& options, std::int64_t batchSize, Provider provider);

} // namespace quvml::ort
