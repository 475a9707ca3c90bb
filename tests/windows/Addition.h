#pragma once

#include "examples/HostModel.h"

#include <quvml/quvml.h>

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <thread>
#include <vector>

/// The example's model, which adds two vectors. Needs no googletest, so that a plain host can use it too.
namespace quvml::tests::addition {

inline constexpr const char* kModelFile = QUVML_ASSETS_DIR "/simple_addition.onnx";

/// Only a model whose `length` is 3 can run.
inline InterfaceRef<IMLModel> MakeModel(std::size_t length = 3)
{
    const auto describe = [&](const char* name) { return example::FloatDescription::Create(name, {length}); };
    return CreateComponent<example::HostModel>(kModelFile, FeatureDescriptions{describe("input1"), describe("input2")},
                                               FeatureDescriptions{describe("output1")});
}

/// Adds {n, n, n} and {1, 2, 3}.
inline Future<utility::FeatureContainerVector> Queue(const InterfaceRef<IMLEvaluator>& evaluator, float n)
{
    return evaluator->QueueFeatures(
        {{"input1", example::MakeTensor({n, n, n})}, {"input2", example::MakeTensor({1, 2, 3})}});
}

inline bool IsSumFor(float n, const utility::FeatureContainerVector& outputs)
{
    const ITensorMLFeatureAccessorRef tensor(outputs.at(0).mFeature);
    const auto* const values = reinterpret_cast<const float*>(tensor->GetData());
    return std::vector(values, values + tensor->GetCount()) == std::vector{n + 1, n + 2, n + 3};
}

/// Waits until the library's threads have let go of a component. Throws when they don't.
template <class T>
void AwaitSoleOwnership(const InterfaceRef<T>& component)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (component->weak_from_this().use_count() > 1) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("The component keeps another owner");
        }
        std::this_thread::yield();
    }
}

} // namespace quvml::tests::addition
