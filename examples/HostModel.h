/*
 * Gives a host what it needs to run a model: descriptions of its inputs and outputs, the model
 * itself, input tensors and a blocking wait. A HostModel carries the descriptions and hands out
 * the file's bytes on request. MakeTensor builds the values that go into a request, and Await
 * fetches what comes out of a future.
 */
#pragma once

#include <quvml/quvml.h>

#include <quvcore/utility/FileUtils.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <utility>

namespace example {

/// One input or output: a tensor of floats.
class FloatDescription final : public quvml::IFeatureDescription, public quvml::ITensorFeatureDescription {
public:
    // Returns the general interface, so that the result fits into a FeatureDescriptions list.
    static quvml::InterfaceRef<IFeatureDescription> Create(quvml::ImmutableString name, ShapeType shape)
    {
        return quvml::CreateComponent<FloatDescription>(std::move(name), std::move(shape));
    }

    FloatDescription(quvml::ImmutableString name, ShapeType shape) : mName(std::move(name)), mShape(std::move(shape)) {}

    quvml::ImmutableString GetName() const override { return mName; }
    ShapeType GetTensorShape() const override { return mShape; }
    quvml::Guid GetTensorDataType() const override { return quvml::features::kFloat32TensorFeatureType; }

private:
    void* QueryMap(const _GUID& id) override
    {
        // The list names both interfaces that the class implements; one added to the class belongs
        // here too.
        return quvml::FindPart<IFeatureDescription, ITensorFeatureDescription>(this, id);
    }

    quvml::ImmutableString mName;
    ShapeType mShape;
};

/// A model in an ONNX file.
class HostModel final : public quvml::IMLModel, public quvml::IONNXMLModelAccessor {
public:
    HostModel(std::filesystem::path file, quvml::FeatureDescriptions inputs, quvml::FeatureDescriptions outputs)
        : mFile(std::move(file)), mInputs(std::move(inputs)), mOutputs(std::move(outputs))
    {}

    // The name is the file name without its folder and extension: "simple_addition.onnx" gives
    // "simple_addition".
    quvml::ImmutableString GetName() const override { return quvml::ImmutableString(mFile.stem().string()); }
    bool IsEncrypted() const override { return false; }
    std::array<unsigned char, 16> GetEncryptionKey() const override { return {}; }
    quvml::FeatureDescriptions GetInputFeatureDescriptions() const override { return mInputs; }
    quvml::FeatureDescriptions GetOutputFeatureDescriptions() const override { return mOutputs; }
    bool DoesSupportBatchedInference() const override { return true; }

    std::shared_ptr<quvml::RecycledMemory> GetONNXMLModel() const override
    {
        // Reads the file anew on each call and keeps no copy, so a missing file shows up here and
        // not in the constructor.
        return quvcore::utility::FileUtils::SimpleReadFileIntoBuffer(mFile);
    }

private:
    void* QueryMap(const _GUID& id) override { return quvml::FindPart<IMLModel, IONNXMLModelAccessor>(this, id); }

    std::filesystem::path mFile;
    quvml::FeatureDescriptions mInputs;
    quvml::FeatureDescriptions mOutputs;
};

/// A tensor of one dimension that owns its values.
inline quvml::IMLFeatureRef MakeTensor(quvml::Vector<float> values)
{
    const auto shared = std::make_shared<quvml::Vector<float>>(std::move(values));
    // The pointer is passed without a move because the shape reads the size through it in the same
    // call, and the order of arguments is not fixed. {1, 2, 3} gets the shape {3}.
    return quvml::utility::CreatePackedTensorWithType<float>(quvml::utility::CreateRecycledMemoryFromVector(shared),
                                                             {shared->size()});
}

/// The future's value, or its failure as an exception.
template <class T>
T Await(const quvml::Future<T>& future)
{
    // This blocks the calling thread, so it must not wait for a request on the evaluator's own
    // worker.
    if (!quvcore::async::WaitFor(future, std::chrono::minutes(1))) {
        throw std::runtime_error("No result within a minute");
    }
    return future.GetReadyValue();
}

} // namespace example
