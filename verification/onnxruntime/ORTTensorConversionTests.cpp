#include "onnxruntime/ORTTensorDescription.h"
#include "onnxruntime/ORTTensorWrapper.h"
#include "onnxruntime/TensorConversion.h"
#include "verification/features/FeatureDescriptionMock.h"
#include "verification/features/TensorMock.h"

#include <quvml/FeatureTypes.h>

#include <quvcore/classref/Mocks.h>
#include <vossa/vossa.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

VOSSA_TAGS("vorpa");

namespace quvml::ort::tests {
namespace {

using namespace features;
using quvcore::classref::NiceMock;
using testing::ElementsAre;
using testing::Return;
using Dimensions = std::vector<std::int64_t>;
using ShapeType = ITensorFeatureDescription::ShapeType;

constexpr auto kArea = "quvmachinelearning.orttests.tensorConversion";
constexpr std::size_t kCount = 6;
constexpr std::size_t kBatchSize = 128;
constexpr std::array<float, kCount> kBuffer{1.1F, 1.2F, 1.3F, 1.4F, 1.5F, 1.6F};

/// A tensor over `elements` that is asked for its count, shape and data `times` each.
template <class T, std::size_t Count>
ITensorMLFeatureAccessorRef MockTensor(const std::array<T, Count>& elements, const ShapeType& shape,
                                       const testing::Cardinality& times)
{
    auto tensorMock = NiceMock<quvml::tests::TensorMock>::Create();
    const auto* const data = reinterpret_cast<const unsigned char*>(elements.data());
    EXPECT_CALL(*tensorMock.Get(), GetCount).Times(times).WillRepeatedly(Return(Count));
    EXPECT_CALL(*tensorMock.Get(), GetShape).Times(times).WillRepeatedly(Return(shape));
    EXPECT_CALL(*tensorMock.Get(), GetData).Times(times).WillRepeatedly(Return(data));
    ON_CALL(*tensorMock.Get(), GetDataTypeSize).WillByDefault(Return(sizeof(T)));
    return tensorMock;
}

/// A description that is asked once for its type, and once for its shape if it has one.
InterfaceRef<ITensorFeatureDescription> MockDescription(const Guid& type, const std::optional<ShapeType>& shape = {})
{
    auto descriptionMock = NiceMock<quvml::tests::TensorFeatureDescriptionMock>::Create();
    EXPECT_CALL(*descriptionMock.Get(), GetTensorDataType).WillOnce(Return(type));
    if (shape) {
        EXPECT_CALL(*descriptionMock.Get(), GetTensorShape).WillOnce(Return(*shape));
    }
    return descriptionMock;
}

template <class T>
std::shared_ptr<Ort::Value> CreateValueOver(std::span<T> elements, const Dimensions& dimensions)
{
    return quvcore::allocator::MakeShared<Ort::Value>(
        Ort::Value::CreateTensor(Ort::AllocatorWithDefaultOptions().GetInfo(), elements.data(), elements.size(),
                                 dimensions.data(), dimensions.size()));
}

void CheckFloatTensor(const Ort::Value& value, std::size_t count, const Dimensions& dimensions)
{
    ASSERT_TRUE(value.IsTensor());
    const auto info = value.GetTensorTypeAndShapeInfo();
    ASSERT_EQ(info.GetElementCount(), count);
    ASSERT_EQ(info.GetElementType(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
    EXPECT_EQ(info.GetShape(), dimensions);
}

void CheckSingleConversion(const std::optional<ShapeType>& describedShape, const Dimensions& expected)
{
    Ort::Value converted = ITensorMLFeatureToORT(MockTensor(kBuffer, {2, 3}, testing::Exactly(1)),
                                                 MockDescription(kFloat32TensorFeatureType, describedShape));
    ASSERT_NO_FATAL_FAILURE(CheckFloatTensor(converted, kCount, expected));
    ASSERT_EQ(converted.GetTensorMutableData<float>(), kBuffer.data());
}

void CheckBatchedConversion(const std::optional<ShapeType>& describedShape, const Dimensions& expected)
{
    const Vector<ITensorMLFeatureAccessorRef> items(kBatchSize, MockTensor(kBuffer, {2, 3}, testing::AnyNumber()));
    Ort::Value converted =
        BatchedITensorMLFeatureToORT(items, MockDescription(kFloat32TensorFeatureType, describedShape));
    ASSERT_NO_FATAL_FAILURE(CheckFloatTensor(converted, kCount * kBatchSize, expected));
    for (std::size_t item = 0; item < kBatchSize; ++item) {
        const float* const row = converted.GetTensorMutableData<float>() + item * kCount;
        EXPECT_THAT(std::vector(row, row + kCount), testing::ElementsAreArray(kBuffer)) << "item " << item;
    }
}

/// Wraps each item of a value over `elements`, and expects it to show its own `kCount` of them in place.
void CheckWrappers(std::span<float> elements, const Dimensions& dimensions, const ShapeType& shape,
                   const ShapeType& strides)
{
    const std::vector original(elements.begin(), elements.end());
    const auto value = CreateValueOver(elements, dimensions);
    const std::size_t itemCount = elements.size() / kCount;
    for (std::size_t item = 0; item < itemCount; ++item) {
        SCOPED_TRACE(item);
        const auto tensorFeature = ORTTensorWrapper::Create(value, item);
        const void* const row = &elements[item * kCount];
        ASSERT_EQ(tensorFeature->GetCount(), kCount);
        EXPECT_EQ(tensorFeature->GetShape(), shape);
        EXPECT_EQ(tensorFeature->GetStrides(), strides);
        ASSERT_EQ(tensorFeature->GetDataTypeSize(), sizeof(float));
        ASSERT_EQ(tensorFeature->GetNumberOfUnderlyingBatches(), itemCount);
        ASSERT_EQ(tensorFeature->GetBatchMemoryOffset(), item * kCount * sizeof(float));
        ASSERT_EQ(static_cast<const void*>(tensorFeature->GetData()), row);
        ASSERT_EQ(static_cast<const void*>(tensorFeature->GetWriteableBuffer()), row);
        const auto* const data = reinterpret_cast<const float*>(tensorFeature->GetData());
        EXPECT_THAT(std::vector(data, data + kCount), testing::ElementsAreArray(&original[item * kCount], kCount));
    }
}

template <class T>
void CheckConvertedElementType(const Guid& featureType, ONNXTensorElementDataType expected)
{
    const std::array<T, 1> element{};
    const Ort::Value converted =
        ITensorMLFeatureToORT(MockTensor(element, {1}, testing::Exactly(1)), MockDescription(featureType));
    ASSERT_TRUE(converted.IsTensor());
    ASSERT_EQ(converted.GetTensorTypeAndShapeInfo().GetElementType(), expected);
}

template <class T>
void CheckWrappedElementSize()
{
    std::array<T, 1> element{};
    ASSERT_EQ(ORTTensorWrapper::Create(CreateValueOver<T>(element, {1, 1}), 0)->GetDataTypeSize(), sizeof(T));
}

template <class T>
void CheckDescription(const ImmutableString& name, const Guid& expectedType)
{
    std::array<T, 1> element{};
    const auto value = CreateValueOver<T>(element, {1, 1});
    const InterfaceRef<ORTTensorDescription> tensorDesc(ORTTensorDescription::Create(name, value->GetTypeInfo()));
    ASSERT_EQ(tensorDesc->GetName(), name);
    ASSERT_THAT(tensorDesc->GetTensorShape(), ElementsAre(1));
    ASSERT_EQ(tensorDesc->GetTensorDataType(), expectedType);
}

} // namespace

class ORTTensorConversionTests : public vossa::TestBase {};

VOSSA_TEST_F(kArea, ORTTensorConversionTests, ITensorMLFeatureToORT)
{
    CheckSingleConversion(std::nullopt, {1, 2, 3});
}

VOSSA_TEST_F(kArea, ORTTensorConversionTests, ITensorMLFeatureToORT_ExtraDims)
{
    CheckSingleConversion(ShapeType{1, 2, 3}, {1, 1, 2, 3});
}

VOSSA_TEST_F(kArea, ORTTensorConversionTests, ORTToITensorMLFeature)
{
    auto elements = kBuffer;
    CheckWrappers(elements, {1, 2, 3}, {2, 3}, {6, 2, 1});
}

VOSSA_TEST_F(kArea, ORTTensorConversionTests, ORTToITensorMLFeature_Squeezed)
{
    auto elements = kBuffer;
    CheckWrappers(elements, {6}, {6}, {6});
}

VOSSA_TEST_F(kArea, ORTTensorConversionTests, BatchedITensorMLFeatureToORT)
{
    CheckBatchedConversion(std::nullopt, {kBatchSize, 2, 3});
}

VOSSA_TEST_F(kArea, ORTTensorConversionTests, BatchedITensorMLFeatureToORT_ExtraDims)
{
    CheckBatchedConversion(ShapeType{1, 2, 3}, {kBatchSize, 1, 2, 3});
}

VOSSA_TEST_F(kArea, ORTTensorConversionTests, BatchedORTToITensorMLFeature)
{
    std::vector<float> elements(kBatchSize * kCount);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const std::size_t item = i / kCount;
        elements[i] = static_cast<float>(item) * kBuffer[i % kCount];
    }
    CheckWrappers(elements, {kBatchSize, 2, 3}, {2, 3}, {6, 2, 1});
}

VOSSA_TEST_F(kArea, ORTTensorConversionTests, TestFloatQUVTensor)
{
    CheckConvertedElementType<float>(kFloat32TensorFeatureType, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
}

VOSSA_TEST_F(kArea, ORTTensorConversionTests, TestInt32QUVTensor)
{
    CheckConvertedElementType<std::int32_t>(kInt32TensorFeatureType, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32);
}

VOSSA_TEST_F(kArea, ORTTensorConversionTests, TestInt64QUVTensor)
{
    CheckConvertedElementType<std::int64_t>(kInt64TensorFeatureType, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
}

VOSSA_TEST_F(kArea, ORTTensorConversionTests, TestDoubleQUVTensor)
{
    CheckConvertedElementType<double>(kDoubleTensorFeatureType, ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE);
}

VOSSA_TEST_F(kArea, ORTTensorConversionTests, TestBoolQUVTensor)
{
    CheckConvertedElementType<bool>(kBoolTensorFeatureType, ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL);
}

VOSSA_TEST_F(kArea, ORTTensorConversionTests, TestFloatORTTensor)
{
    CheckWrappedElementSize<float>();
}

VOSSA_TEST_F(kArea, ORTTensorConversionTests, TestInt32ORTTensor)
{
    CheckWrappedElementSize<std::int32_t>();
}

VOSSA_TEST_F(kArea, ORTTensorConversionTests, TestDoubleORTTensor)
{
    CheckWrappedElementSize<double>();
}

VOSSA_TEST_F(kArea, ORTTensorConversionTests, TestBoolORTTensor)
{
    CheckWrappedElementSize<bool>();
}

VOSSA_TEST_F(kArea, ORTTensorConversionTests, TestFloatORTTensorDescription)
{
    CheckDescription<float>("float-tensor", kFloat32TensorFeatureType);
}

VOSSA_TEST_F(kArea, ORTTensorConversionTests, TestInt32ORTTensorDescription)
{
    CheckDescription<std::int32_t>("int32-tensor", kInt32TensorFeatureType);
}

VOSSA_TEST_F(kArea, ORTTensorConversionTests, TestInt64ORTTensorDescription)
{
    CheckDescription<std::int64_t>("int64-tensor", kInt64TensorFeatureType);
}

VOSSA_TEST_F(kArea, ORTTensorConversionTests, TestDoubleORTTensorDescription)
{
    CheckDescription<double>("double-tensor", kDoubleTensorFeatureType);
}

VOSSA_TEST_F(kArea, ORTTensorConversionTests, TestBoolORTTensorDescription)
{
    CheckDescription<bool>("bool-tensor", kBoolTensorFeatureType);
}

} // namespace quvml::ort::tests
