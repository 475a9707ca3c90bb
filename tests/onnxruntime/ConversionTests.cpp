/*
 * Passes small tensors through the conversions on either side of a runtime call: stacking request
 * tensors into one batched value, splitting a batched output into one result for each item, and
 * wrapping a runtime value as a tensor of the library. MakeValue and Wrap supply the values and
 * wrappers for the splitting and wrapping tests. Those tests check shapes, counts and refusals, so
 * their tensors are never filled.
 */
#include "onnxruntime/ORTTensorWrapper.h"
#include "onnxruntime/Prediction.h"
#include "onnxruntime/TensorConversion.h"
#include "tests/onnxruntime/EvaluatorTest.h"

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace quvml::evaluatortests {
namespace {

using ort::ORTTensorWrapper;
using testing::ElementsAre;
using testing::IsEmpty;
using Dimensions = std::vector<std::int64_t>;
using ConversionTest = EvaluatorTest;

// The elements stay unset, so a caller may check the shape and type but not the contents. Empty
// dimensions make a scalar.
Ort::Value MakeValue(const Dimensions& dimensions, ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
{
    return Ort::Value::CreateTensor(Ort::AllocatorWithDefaultOptions(), dimensions.data(), dimensions.size(), type);
}

InterfaceRef<ORTTensorWrapper> Wrap(Ort::Value value, std::uint64_t index)
{
    // The value moves into shared ownership, because the wrapper has to outlive this function's
    // parameter.
    return ORTTensorWrapper::Create(std::make_shared<Ort::Value>(std::move(value)), index);
}

TEST_F(ConversionTest, RowsMayDifferInTheirLeadingOnes)
{
    const InterfaceRef<ITensorFeatureDescription> description(
        tests::CreateDescription("input", {1, 2}, features::kFloat32TensorFeatureType));
    // Both tensors hold two floats, but only the second spells out the leading one of the
    // description. The described shape {1, 2} decides, so two rows stack to {2, 1, 2}.
    const ITensorMLFeatureAccessorRef bare(MakeTensor<float>({1, 2}, {2}));
    const ITensorMLFeatureAccessorRef asDescribed(MakeTensor<float>({3, 4}, {1, 2}));

    Ort::Value batch = ort::BatchedITensorMLFeatureToORT({bare, asDescribed}, description);

    ASSERT_THAT(batch.GetTensorTypeAndShapeInfo().GetShape(), ElementsAre(2, 1, 2));
    const float* const data = batch.GetTensorMutableData<float>();
    EXPECT_THAT(std::vector(data, data + 4), ElementsAre(1, 2, 3, 4));
}

TEST_F(ConversionTest, RefusesAnEmptyBatch)
{
    // The description is a usable one, which leaves the missing rows as the reason for the
    // refusal.
    const InterfaceRef<ITensorFeatureDescription> description(DescribeVector("input"));
    EXPECT_THAT([&] { ort::BatchedITensorMLFeatureToORT({}, description); }, IsRefused());
    EXPECT_THAT(
        [] {
            ort::SpareInputs spares;
            ort::CreateBatchedInputValues({}, {}, spares);
        },
        IsRefused());
}

TEST_F(ConversionTest, AnOutputMustHaveExactlyOneRowForEachItem)
{
    const auto returns = std::make_unique<ort::OutputReturns>();
    const auto split = [&returns](const Dimensions& dimensions, std::size_t itemCount) {
        Vector<Ort::Value> values;
        values.push_back(MakeValue(dimensions));
        return ort::SplitBatchedOutputs({std::move(values), {}}, {{"output"}, {"output"}, {}, {}}, itemCount, *returns);
    };
    // Each case gives an output shape, an item count and whether they fit. A single item may take
    // a scalar or a vector whole, so {4} fits 1 item. Four items need real rows: {4, 5} splits
    // into four, while {4} is refused although its first dimension is 4.
    const std::vector<std::tuple<Dimensions, std::size_t, bool>> cases{
        {{}, 1, true},  {{4}, 1, true},  {{1, 5}, 1, true},  {{3, 5}, 1, false}, {{0, 5}, 1, false}, {{4, 5}, 4, true},
        {{}, 4, false}, {{4}, 4, false}, {{3, 5}, 4, false}, {{5, 5}, 4, false}, {{0, 5}, 4, false},
    };
    for (const auto& [dimensions, itemCount, fits] : cases) {
        SCOPED_TRACE(testing::PrintToString(dimensions) + " for " + std::to_string(itemCount) + " items");
        if (fits) {
            EXPECT_EQ(split(dimensions, itemCount).size(), itemCount);
        } else {
            // The init captures give the structured bindings names of their own, since some
            // compilers do not let a lambda capture the bindings by default.
            const auto splitCase = [&, &shape = dimensions, count = itemCount] { split(shape, count); };
            EXPECT_THAT(splitCase, IsRefused(eInferenceFailure));
        }
    }

    std::vector<Ort::Value> tensors;
    tensors.push_back(MakeValue({4, 5}));
    // A sequence is no tensor even when its only element is one, so wrapping it is refused.
    EXPECT_THAT([&] { Wrap(Ort::Value::CreateSequence(tensors), 1); }, IsRefused());
}

TEST_F(ConversionTest, WrapsValuesWithoutRowsAndScalars)
{
    // The count is the product of the dimensions, here 0 * 3 = 0. Index 0 is accepted without any
    // rows, but index 1 is not.
    EXPECT_EQ(Wrap(MakeValue({0, 3}), 0)->GetCount(), 0);
    EXPECT_THAT([] { Wrap(MakeValue({0, 3}), 1); }, IsRefused());

    const auto scalar = Wrap(MakeValue({}), 0);
    // A product over no dimensions is 1, so a scalar counts one element and has the single stride
    // 1.
    EXPECT_EQ(scalar->GetCount(), 1);
    EXPECT_THAT(scalar->GetShape(), IsEmpty());
    EXPECT_THAT(scalar->GetStrides(), ElementsAre(1));
}

TEST_F(ConversionTest, AnOutputOfAForeignTypeHasAShapeButNoData)
{
    const auto halves = Wrap(MakeValue({2, 2, 3, 4}, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16), 1);
    EXPECT_EQ(halves->GetCount(), 24);
    EXPECT_THAT(halves->GetShape(), ElementsAre(2, 3, 4));
    // There is one stride more than there are dimensions. They are the products of the leading
    // dimensions, longest first: 2 * 3 * 4 = 24, 2 * 3 = 6, 2, and 1 for none.
    EXPECT_THAT(halves->GetStrides(), ElementsAre(24, 6, 2, 1));
    EXPECT_THAT([&] { halves->GetDataTypeSize(); }, IsRefused());
    EXPECT_THAT([&] { halves->GetData(); }, IsRefused());
}

} // namespace
} // namespace quvml::evaluatortests
