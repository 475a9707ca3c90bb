#include "customoperators/CustomOperatorRegistry.h"
#include "onnxruntime/ORTEnvironment.h"

#include <quvcore/config/Initializers.h>
#include <quvcore/system/System.h>

namespace quvml {
namespace {

using quvcore::config::InitializerRegistrar;

constexpr auto kHost = quvcore::config::EInitializerContextFlags::kHost;
constexpr auto kOptional = quvcore::config::DependencyNamePacket::kOptional;
constexpr auto kRequired = quvcore::config::DependencyNamePacket::kRequired;

bool Preflight()
{
    customoperators::CloseCustomOpRegistration();
    return true;
}

const InitializerRegistrar kPreflight("quvml::preflight", kHost, Preflight, {}, {},
                                      {{{kOptional, "quvml::customoperatordefs::*"}}});

const InitializerRegistrar kModule("quvmachinelearning", kHost, {}, {}, {},
                                   {{{kOptional, "quvml::onnxruntime"}, {kOptional, "quvml::coreml"}}});

const InitializerRegistrar kOnnxRuntime("quvml::onnxruntime", kHost, ort::InitializeOrt, {}, {},
                                        {{{kRequired, "quvml::preflight"}}});

// The class factory, the workers and the host's features all point into this library's code.
[[maybe_unused]] const bool kIsPinned = (quvcore::system::PinLibraryOf(&kModule), true);

} // namespace
} // namespace quvml
