#pragma once

#include <onnxruntime_cxx_api.h>

#include <cstdint>

namespace quvml::ort {

/// The denotation of a batch dimension, which a session fixes to its batch size.
inline constexpr char kBatchDenotation[] = "DATA_BATCH";

enum class Provider : std::int32_t { kCPU = 0, kDirectML = 1 };

/// Applies the settings that all our sessions have, and fixes every dimension denoted `kBatchDenotation` to
/// `batchSize`. Throws `Ort::Exception`, or what `AppendDirectMLProvider` throws; the options are then of no further
/// use.
void ConfigureSessionOptions(Ort::SessionOptions& options, std::int64_t batchSize, Provider provider);

} // namespace quvml::ort
