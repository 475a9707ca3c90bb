/*
 * Sets up a session's options: the settings common to both providers, then the DirectML ones when
 * that provider is chosen.
 */
#include "onnxruntime/SessionOptions.h"

#include "onnxruntime/win/DirectMLProvider.h"

namespace quvml::ort {

void ConfigureSessionOptions(Ort::SessionOptions& options, std::int64_t batchSize, Provider provider)
{
    // Sessions then run on the environment's global thread pools, so the environment must have
    // been created with them.
    options.DisablePerSessionThreads();
    options.SetGraphOptimizationLevel(ORT_ENABLE_ALL);
    options.EnableCpuMemArena();
    options.EnableMemPattern();
    options.SetExecutionMode(ORT_SEQUENTIAL);
    Ort::ThrowOnError(Ort::GetApi().AddFreeDimensionOverride(options, kBatchDenotation, batchSize));
    if (provider == Provider::kDirectML) {
        AppendDirectMLProvider(options);
        ApplyPlatformProviderOptions(options);
    }
}

} // namespace quvml::ort
