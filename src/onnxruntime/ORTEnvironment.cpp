#include "onnxruntime/ORTEnvironment.h"

#include "onnxruntime/ORTEvaluator.h"

#include <quvcore/classref/ClassFactory.h>
#include <quvcore/threads/AsyncExecutor.h>
#include <quvcore/utility/CPUCount.h>

#include <string>

namespace quvml::ort {
namespace {

[[maybe_unused]] const bool kIsApiFetched = (Ort::InitApi(OrtGetApiBase()->GetApi(kApiVersion)), true);

} // namespace

bool InitializeOrt()
{
    RequireApiVersion(*OrtGetApiBase());
    CreateOrtEnvironment(GetOrtEnvironment());
    return quvcore::ResultSucceeded(quvcore::classref::ClassFactory::RegisterClass(
        kORTEvaluatorGuid, "kORTEvaluatorGuid", "ORTEvaluator", ORTEvaluator::CreateInstance));
}

Ort::Env& GetOrtEnvironment()
{
    static auto& environment = *new Ort::Env(nullptr);
    return environment;
}

void CreateOrtEnvironment(Ort::Env& environment)
{
    const auto threadCount = static_cast<int>(ChoosePoolThreadCount(quvcore::utility::CPUCount()));
    Ort::ThreadingOptions threading;
    threading.SetGlobalInterOpNumThreads(threadCount);
    threading.SetGlobalIntraOpNumThreads(threadCount);
    threading.SetGlobalSpinControl(0);
    // With the environment, the runtime constructs static objects that every session uses.
    const quvcore::threads::ScopedStaticConstruction construction;
    environment = Ort::Env(threading, ORT_LOGGING_LEVEL_WARNING, "");
}

void RequireApiVersion(const OrtApiBase& runtime)
{
    if (runtime.GetApi(kApiVersion) == nullptr) {
        throw quvcore::config::quv_exception(std::string("ONNX Runtime ") + runtime.GetVersionString() +
                                                 " is too old: it lacks API version " + std::to_string(kApiVersion),
                                             quvcore::config::eInitializerFailed);
    }
}

} // namespace quvml::ort
