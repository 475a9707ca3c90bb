#pragma once

#include <onnxruntime_cxx_api.h>

#include <cstdint>

namespace quvml::ort {

/// The version of ONNX Runtime's function table that the library uses. The headers are newer, and some of their C++
/// wrappers call past its end: the suites also run on a runtime that has nothing more.
inline constexpr std::uint32_t kApiVersion = 16;

/// The initializer "quvml::onnxruntime": creates the environment, has the runtime construct its statics in a session of
/// its own, and registers `ORTEvaluator` with the class factory. From then on the exit ends the runs under way and
/// answers the requests that wait. Throws when the runtime lacks our API version or cannot create the environment; a
/// failure of that session is logged.
bool InitializeOrt();

/// The one environment, whose thread pools all sessions share. Empty until `InitializeOrt`.
///
/// It lasts until the process ends. Sessions need it, and a host may keep an evaluator in a static object; and on
/// Windows, releasing it with the library would join its threads under the loader lock.
Ort::Env& GetOrtEnvironment();

/// The options of every run: the exit sets their flag that ends the runs under way. Never destroyed.
Ort::RunOptions& GetRunOptions();

/// Replaces `environment` with a new one, or throws and leaves it as it was.
void CreateOrtEnvironment(Ort::Env& environment);

/// Throws a `quv_exception` that names the runtime's version unless it offers `kApiVersion`.
void RequireApiVersion(const OrtApiBase& runtime);

/// Leaves two processors to the host, on a machine that has more.
constexpr unsigned ChoosePoolThreadCount(unsigned processorCount)
{
    constexpr unsigned kReserved = 2;
    return processorCount > kReserved ? processorCount - kReserved : processorCount;
}

} // namespace quvml::ort
