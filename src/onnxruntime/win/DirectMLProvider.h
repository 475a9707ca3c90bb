#pragma once

#include <quvml/CoreTypes.h>

#include <quvcore/config/Exceptions.h>

#include <onnxruntime_cxx_api.h>

namespace quvml::ort {

/// There is no suitable adapter, or Direct3D 12 or DirectML has refused, with the result that this carries.
class DMLSetupException : public quvcore::config::quv_exception {
public:
    explicit DMLSetupException(Result result = quvcore::config::eGenericFailure)
        : quv_exception("DML setup exception", result)
    {}
};

/// Has a session made from `options` run on the high-performance adapter, with a device and a queue of its own.
///
/// Throws `Ort::Exception` when the runtime has no DirectML provider or refuses it, `DMLSetupException` when it gives
/// no provider's API or a step towards the DirectML device fails, and what `SelectHighPerformanceAdapter` throws.
void AppendDirectMLProvider(Ort::SessionOptions& options);

/// What a platform adds once its GPU provider is appended. Windows adds nothing.
inline void ApplyPlatformProviderOptions(Ort::SessionOptions& /*options*/) {}

} // namespace quvml::ort
