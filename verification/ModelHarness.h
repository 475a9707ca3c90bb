#pragma once

#include "LocalEvaluator.h"
#include "verification/Float16Tolerance.h"

#include <quvml/CreatePreferredEvaluator.h>
#include <quvml/Tensors.h>
#include <quvml/tests/ModelMock.h>

#include <quvcore/classref/Matchers.h>
#include <quvcore/threads/Gate.h>

#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

/// What the cases that run a model from the test assets have in common.
namespace quvml::evaluatortests {

using utility::FeatureContainerVector;
using FeatureContainer = IMLEvaluator::FeatureContainer;
using ModelMockRef = InterfaceRef<tests::ModelMock>;
using Shape = ITensorMLFeatureAccessor::ShapeType;

inline constexpr auto kEvaluatorArea = "quvmachinelearning.ORTEvaluatorTests";

/// Enough for several batches, the last of them short.
inline constexpr int kManyRequests = 250;

std::shared_ptr<RecycledMemory> ReadAsset(const std::string& fileName);

/// A nice double that hands out the asset `baseName`.onnx and these descriptions.
ModelMockRef CreateAssetModel(const std::string& baseName, const FeatureDescriptions& inputs = {},
                              const FeatureDescriptions& outputs = {});

template <class T>
IMLFeatureRef MakeTensor(Vector<T> values, Shape shape)
{
    const auto elements = quvcore::allocator::MakeShared<Vector<T>>(std::move(values));
    return utility::CreatePackedTensorWithType<T>(utility::CreateRecycledMemoryFromVector(elements), std::move(shape));
}

/// Matches a container, of any name, whose tensor has this shape and elements that `comparison` pairs with `values`.
template <class T, class Comparison = decltype(testing::Eq())>
testing::Matcher<FeatureContainer> HoldsTensor(const std::vector<T>& values, const Shape& shape,
                                               Comparison comparison = {})
{
    using namespace quvcore::classref;
    using testing::Property;
    using Tensor = ITensorMLFeatureAccessor;

    const auto readElements = [count = values.size()](const unsigned char* data) {
        const auto* const elements = reinterpret_cast<const T*>(data);
        return std::vector<T>(elements, elements + count);
    };
    // In this order, so that the data are read only when they are known to be there.
    const auto tensor = testing::AllOf(
        Property("data type size", &Tensor::GetDataTypeSize, sizeof(T)),
        Property("count", &Tensor::GetCount, values.size()), Property("shape", &Tensor::GetShape, shape),
        Property("data", &Tensor::GetData, testing::ResultOf(readElements, testing::Pointwise(comparison, values))));
    return testing::Field("feature", &FeatureContainer::mFeature,
                          MakeQueryMatcher<IMLFeature>(MakeDereferenceMatcher<Tensor>(tensor)));
}

/// Keeps a case from ending while an evaluator still holds its model. An evaluator may go on its own worker, after the
/// case has let go of it, and googlemock takes a double that is alive at exit for a leak.
class ModelLoan {
public:
    ModelLoan() = default;
    ModelLoan(const ModelLoan&) = delete;
    ModelLoan& operator=(const ModelLoan&) = delete;

    /// Waits until every copy of the lent reference is gone.
    ~ModelLoan();

    /// Once for each loan.
    InterfaceRef<IMLModel> Lend(InterfaceRef<IMLModel> model);

private:
    InterfaceRef<IMLModel> mModel;
    std::shared_ptr<quvcore::threads::Gate> mReturned;
};

/// The evaluator of one case. When the harness goes, so does the evaluator, and the expected outputs are verified.
class ModelHarness {
public:
    /// Throws when the class factory has no local evaluator under `classId`.
    explicit ModelHarness(const Guid& classId = kORTEvaluatorGuid);

    const LocalEvaluatorRef& GetEvaluator() const { return mEvaluator; }
    LocalEvaluator* operator->() const { return mEvaluator.Get(); }

    /// Sets the model and waits until it has loaded. Call it through `ASSERT_NO_FATAL_FAILURE`.
    void Start(InterfaceRef<IMLModel> model);

    /// Queues a request and expects outputs that match. The future is ready when they have been checked, or holds the
    /// request's failure.
    Future<void> RunInference(FeatureContainerVector inputs, const testing::Matcher<FeatureContainerVector>& outputs);

private:
    using Callback = testing::MockFunction<void(FeatureContainerVector)>;

    // In this order, so that the evaluator goes first.
    std::vector<std::shared_ptr<Callback>> mCallbacks;
    ModelLoan mLoan;
    LocalEvaluatorRef mEvaluator;
};

/// Whether the future of a start or of one request succeeds in time.
testing::AssertionResult Succeeds(const Future<void>& future);

/// Calls `ModelHarness::RunInference` with the inputs and the outputs of a seed.
using SeededInference = std::function<Future<void>(ModelHarness&, int seed)>;

/// A whole case: one request, of seed 1.
void VerifySingleRequest(const Guid& classId, const ModelMockRef& model, BatchedInference batching,
                         const SeededInference& runInference);

/// A whole case: `kManyRequests` requests of consecutive seeds, queued back to back with batching on.
void VerifyManyRequests(const Guid& classId, const ModelMockRef& model, int firstSeed,
                        const SeededInference& runInference);

} // namespace quvml::evaluatortests
