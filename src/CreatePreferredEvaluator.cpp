#include <quvml/CreatePreferredEvaluator.h>

#include <quvml/IMLEvaluatorPrivate.h>

#include <quvcore/classref/ClassFactory.h>
#include <quvcore/logging/Logging.h>

#include <exception>
#include <utility>

namespace quvml {
namespace {

using quvcore::config::quv_exception;

constexpr const char* kLabel = "quvml::CreatePreferredEvaluator";

Future<InterfaceRef<IMLEvaluator>> CreateAndStart(InterfaceRef<IMLModel> model, BatchedInference batching)
{
    auto evaluator = quvcore::classref::CreateClassInstanceRef<IMLEvaluator>(kORTEvaluatorGuid);
    const InterfaceRef<IMLEvaluatorPrivate> setUp(evaluator);
    if (!setUp) {
        throw quv_exception("No evaluator class is registered: call quvcore::config::RunInitializers first",
                            quvcore::config::eClassNotFound);
    }
    if (!model) {
        throw quv_exception("The model reference is empty: pass the model to evaluate", quvcore::config::eNullPointer);
    }
    setUp->SetModel(std::move(model));
    setUp->SetShouldUseBatching(batching == BatchedInference::kEnabled);
    return setUp->Start().Then([evaluator] { return evaluator; });
}

bool HasMessage(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& described) {
        return *described.what() != '\0';
    } catch (...) {
        return false;
    }
}

} // namespace

Future<InterfaceRef<IMLEvaluator>> CreatePreferredEvaluator(InterfaceRef<IMLModel> model, BatchedInference batching)
{
    try {
        return CreateAndStart(std::move(model), batching);
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        if (!HasMessage(error)) {
            error = std::make_exception_ptr(quv_exception("The evaluator could not be set up or started",
                                                          quvcore::config::ExtractResultFromException(error)));
        }
        quvcore::logging::LogException(error, kLabel);
        auto failed = quvcore::async::CreateFutureAndPromise<InterfaceRef<IMLEvaluator>>();
        failed.promise.SetException(error);
        return std::move(failed.future);
    }
}

} // namespace quvml
