#pragma once

#include <quvml/CoreTypes.h>
#include <quvml/IMLModel.h>

namespace quvml {

/// The identifier under which the core class factory makes the ONNX Runtime evaluator, once the initializers have run.
inline constexpr Guid kORTEvaluatorGuid{"4768AC16-4537-4112-8788-B7A0A7C95F3E"};

/// An evaluator as its creator sets it up: the model and the batching choice first, then `Start`, each once.
/// `CreatePreferredEvaluator` does all of this.
class IMLEvaluatorPrivate : public Unknown {
public:
    static constexpr Identifier<IMLEvaluatorPrivate> kId{"D28FECA7-5FE7-4F7E-852C-03021D080537"};

    /// Throws a `quv_exception`, and changes nothing, when `model` is empty or there is a model already.
    virtual void SetModel(InterfaceRef<IMLModel> model) = 0;

    virtual void SetShouldUseBatching(bool shouldUseBatching) = 0;

    /// Starts the worker and loads the model on it. The future is ready when requests are being served, or holds the
    /// failure of the loading; dropping it early may cancel the start. Requests queued meanwhile wait.
    virtual Future<void> Start() = 0;
};

} // namespace quvml
