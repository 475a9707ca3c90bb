#include <quvml/CreatePreferredEvaluator.h>

#include "utility/Diagnostics.h"

#include <quvml/IMLEvaluatorPrivate.h>

#include <quvcore/classref/ClassFactory.h>

#include <utility>

namespace quvml {

Future<InterfaceRef<IMLEvaluator>> CreatePreferredEvaluator(InterfaceRef<IMLModel> model, BatchedInference batching)
{
    auto evaluator = quvcore::classref::CreateClassInstanceRef<IMLEvaluator>(kORTEvaluatorGuid);
    const InterfaceRef<IMLEvaluatorPrivate> setUp(evaluator);

    Result result = quvcore::config::eClassNotFound;
    if (setUp) {
        result = CallAndCatch("quvml::CreatePreferredEvaluator", [&] {
            setUp->SetModel(std::move(model));
            setUp->SetShouldUseBatching(batching == BatchedInference::kEnabled);
            return quvcore::kSuccess;
        });
    }
    if (!quvcore::ResultSucceeded(result)) {
        return quvcore::async::MakeExceptionalFuture<InterfaceRef<IMLEvaluator>>(
            quvcore::config::quv_exception(result));
    }
    return setUp->Start().Then([evaluator] { return evaluator; });
}

} // namespace quvml
