#pragma once

#include <quvml/CoreTypes.h>
#include <quvml/Export.h>

#include <quvcore/config/Exceptions.h>

namespace quvml {

/// 0x6D6C0000, the base of the library's result codes. Its failures set the top bit and add a running number.
extern QUVML_API const Result eQUVML;
/// 0xED6C0001. For hosts; the library does not raise it.
extern QUVML_API const Result eNoInputFeatures;
/// 0xED6C0002. A model's input has an element type that the library lacks, or a description that gives no row of zeros
/// to pad a short batch with.
extern QUVML_API const Result eBadFeatureDescriptions;
/// 0xED6C0003. A feature does not fit its model or its batch, or an output cannot be presented as a tensor.
extern QUVML_API const Result eBadFeature;
/// 0xED6C0004. A model's output has another number of rows than its batch, so no row can be given to its request.
extern QUVML_API const Result eInferenceFailure;
/// 0xED6C0005. The evaluator went away with the request still queued.
extern QUVML_API const Result eModelExecutionTerminated;
/// An evaluator was given a second model, or started a second time.
inline constexpr auto eModelAlreadySet = static_cast<Result>(0xED6C0006);
/// There is no model, it has no ONNX bytes, or it is not loaded.
inline constexpr auto eNoModel = static_cast<Result>(0xED6C0007);

/// Setting or loading a model was refused, with `eModelAlreadySet` or `eNoModel`.
class SetModelException : public quvcore::config::quv_exception {
public:
    explicit SetModelException(Result result)
        : quv_exception("Exception in quvml::IMLEvaluatorPrivate::SetModel", result)
    {}
};

/// A prediction was refused, with `eNoModel`, `eBadFeature`, `eBadFeatureDescriptions` or `eInferenceFailure`.
class PredictException : public quvcore::config::quv_exception {
public:
    explicit PredictException(Result result) : quv_exception("Exception in Predict() chain.", result) {}
};

} // namespace quvml
