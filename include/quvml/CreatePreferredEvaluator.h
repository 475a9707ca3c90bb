#pragma once

#include <quvml/CoreTypes.h>
#include <quvml/Export.h>
#include <quvml/IMLEvaluator.h>
#include <quvml/IMLModel.h>

namespace quvml {

/// Whether an evaluator gathers requests into batches of a fixed size, which it chooses from the free video memory.
/// It then waits for a short batch to fill, up to 1500 ms after the latest request, and pads it with zeros.
enum class BatchedInference { kEnabled = 0, kDisabled = 1 };

/// Creates an evaluator for `model` and loads the model on the evaluator's worker: on the GPU if the model allows that
/// and it works, else on the CPU. Any thread.
///
/// It throws nothing: every failure arrives through the future, with a message, and is logged once. The future fails
/// with `quvcore::config::eClassNotFound` until `quvcore::config::RunInitializers` has run, with
/// `quvcore::config::eNullPointer` for an empty model reference, with `eNoModel` when the model has no ONNX bytes, with
/// ONNX Runtime's message when those do not load, with DXGI's result when the adapters cannot even be listed, and with
/// whatever the model's own calls throw while the evaluator is set up and started.
///
/// The future is one of the evaluator's owners. Continuations that name no executor run on the evaluator's worker, so
/// they must not wait for a request.
[[nodiscard]] QUVML_API Future<InterfaceRef<IMLEvaluator>> CreatePreferredEvaluator(InterfaceRef<IMLModel> model,
                                                                                    BatchedInference batching);

} // namespace quvml
