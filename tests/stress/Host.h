#pragma once

#include "examples/HostModel.h"

#include <quvml/quvml.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

/// What the stress programs share. They are hosts like any other, and see the public interface only.
namespace stress {

using Evaluator = quvml::InterfaceRef<quvml::IMLEvaluator>;
using Features = quvml::utility::FeatureContainerVector;

/// Whatever takes longer than this hangs.
inline constexpr std::chrono::minutes kPatience(1);

/// Aborts unless `holds`, which leaves the other threads as they are for a debugger.
inline void Require(bool holds, const char* expectation)
{
    if (!holds) {
        std::printf("FAILED: %s\n", expectation);
        std::fflush(stdout);
        std::abort();
    }
}

inline void StartLibrary()
{
    Require(quvcore::ResultSucceeded(quvcore::config::RunInitializers()), "the library starts");
}

template <class T>
quvml::Future<T> Await(const quvml::Future<T>& future)
{
    Require(quvcore::async::WaitFor(future, kPatience), "a future that is held completes");
    return future;
}

/// One of the test models, as the host describes its inputs.
inline quvml::InterfaceRef<quvml::IMLModel> MakeModel(const std::string& name, quvml::FeatureDescriptions inputs)
{
    const auto file = std::filesystem::path(QUVML_TEST_ASSETS) / (name + ".onnx");
    return quvml::CreateComponent<example::HostModel>(file, std::move(inputs), quvml::FeatureDescriptions());
}

/// Three floats under each of `inputNames`.
inline quvml::FeatureDescriptions DescribeVectors(const std::vector<const char*>& inputNames)
{
    quvml::FeatureDescriptions inputs;
    for (const char* inputName : inputNames) {
        inputs.push_back(example::FloatDescription::Create(inputName, {3}));
    }
    return inputs;
}

/// One of the test models, described as taking three floats under each of `inputNames`.
inline quvml::Future<Evaluator> LoadModel(const std::string& name, const std::vector<const char*>& inputNames,
                                          quvml::BatchedInference batching)
{
    return quvml::CreatePreferredEvaluator(MakeModel(name, DescribeVectors(inputNames)), batching);
}

inline quvml::Future<Evaluator> LoadAddition(quvml::BatchedInference batching)
{
    return LoadModel("simple_addition", {"input1", "input2"}, batching);
}

/// A request for the addition model. No two numbers below 2^23 have the same sum, and none has that of the padding.
inline Features MakeAddition(int number)
{
    const auto n = static_cast<float>(number);
    return {{"input1", example::MakeTensor({n, n, 1})}, {"input2", example::MakeTensor({1, n, -n})}};
}

inline bool IsSumOf(int number, const Features& outputs)
{
    const auto n = static_cast<float>(number);
    const quvml::ITensorMLFeatureAccessorRef tensor(outputs.at(0).mFeature);
    const auto* const sum = reinterpret_cast<const float*>(tensor->GetData());
    return std::vector(sum, sum + tensor->GetCount()) == std::vector{n + 1, n + n, 1 - n};
}

} // namespace stress
