// Turns the input into requests of arbitrary names, shapes, element sizes and byte counts, for both drains of a model.

#include "tests/stress/Host.h"

#include <quvcore/debug/DebugDatabase.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>

namespace stress {
namespace {

using enum quvml::BatchedInference;

/// Every input makes a whole batch, which then waits for nothing.
constexpr int kBatchSize = 8;

struct Model {
    Model(const char* name, const std::vector<const char*>& inputNames, std::uint64_t elementSize, std::uint64_t length)
        : mInputNames(inputNames),
          mElementSize(elementSize),
          mLength(length),
          mEvaluators{Await(LoadModel(name, inputNames, kDisabled)).GetReadyValue(),
                      Await(LoadModel(name, inputNames, kEnabled)).GetReadyValue()}
    {}

    std::vector<const char*> mInputNames;
    std::uint64_t mElementSize;
    std::uint64_t mLength;
    std::vector<Evaluator> mEvaluators;
};

std::vector<Model> LoadModels()
{
    StartLibrary();
    quvcore::debug::DebugDatabase::Instance().SetEntry("quvml.BatchSizeMultiplier", "1");
    return {{"simple_addition", {"input1", "input2"}, sizeof(float), 3},
            {"SimpleSumModel_int64", {"input"}, sizeof(std::int64_t), 3},
            {"SimpleLogicalAndModel_bool", {"input_1", "input_2"}, sizeof(bool), 1},
            {"pass_through", {"input"}, sizeof(float), 3},
            {"drop_negative_rows", {"input"}, sizeof(float), 3},
            {"overridable_offset", {"input", "offset"}, sizeof(float), 3},
            {"unusual_inputs", {"symbolic", "half", "sequence"}, sizeof(float), 3}};
}

/// Makes requests that are well-formed except where the input says otherwise, so that most get past the first check.
class RequestMaker {
public:
    RequestMaker(FuzzedDataProvider& input, const Model& model) : mInput(input), mModel(model) {}

    Features MakeRequest()
    {
        Features request(Vary(mModel.mInputNames.size()) % 5);
        for (std::size_t index = 0; index < request.size(); ++index) {
            const std::string name =
                Deviates() ? mInput.ConsumeRandomLengthString() : mModel.mInputNames[index % mModel.mInputNames.size()];
            request[index] = {quvml::ImmutableString(name), Deviates() ? quvml::IMLFeatureRef() : MakeTensor()};
        }
        return request;
    }

private:
    bool Deviates() { return mInput.ConsumeIntegral<std::uint8_t>() >= 0xE0; }

    /// `usual`, or else a small number, a power of two, which overflows in a product, or any number.
    std::uint64_t Vary(std::uint64_t usual)
    {
        if (!Deviates()) {
            return usual;
        }
        const auto any = mInput.ConsumeIntegral<std::uint64_t>();
        return mInput.PickValueInArray({any % 16, std::uint64_t{1} << any % 64, any});
    }

    quvml::IMLFeatureRef MakeTensor()
    {
        quvml::Vector<std::uint64_t> shape(Vary(1) % 10, 1);
        for (std::uint64_t& dimension : shape) {
            dimension = Vary(&dimension == &shape.back() ? mModel.mLength : 1);
        }
        const std::uint64_t elementSize = Vary(mModel.mElementSize);
        const std::uint64_t fittingSize = std::accumulate(shape.begin(), shape.end(), elementSize, std::multiplies());
        const std::size_t size = Vary(fittingSize) % 4096;

        // Not from the library's allocator, so that the sanitizer knows where the block ends and when it has gone.
        const auto bytes = std::make_shared<std::vector<std::uint8_t>>(size, mInput.ConsumeIntegral<std::uint8_t>());
        const auto memory = quvml::RecycledMemory::Create(0);
        memory->AttachToExternalBuffer(bytes, bytes->data(), size);
        return quvml::utility::CreatePackedTensor(Deviates() ? nullptr : memory, elementSize, shape);
    }

    FuzzedDataProvider& mInput;
    const Model& mModel;
};

/// The runtime is not instrumented, so a read beyond an input would go unseen in there.
void CheckAcceptedInputs(const Features& inputs, const Model& model)
{
    for (const auto& input : inputs) {
        const quvml::ITensorMLFeatureAccessorRef tensor(input.mFeature);
        Require(tensor && tensor->GetDataTypeSize() == model.mElementSize, "an accepted input has the model's type");
        Require(tensor->GetCount() >= model.mLength, "an accepted input has all the elements that the model reads");
    }
}

void ReadOutputs(const Features& outputs)
{
    for (const auto& output : outputs) {
        const quvml::ITensorMLFeatureAccessorRef tensor(output.mFeature);
        const unsigned char* const data = tensor->GetData();
        [[maybe_unused]] const volatile int sum =
            std::accumulate(data, data + tensor->GetCount() * tensor->GetDataTypeSize(), 0);
    }
}

void RunRequests(FuzzedDataProvider& input)
{
    static const std::vector<Model> models = LoadModels();
    const Model& model = models[input.ConsumeIntegralInRange<std::size_t>(0, models.size() - 1)];

    std::vector<Features> requests(kBatchSize);
    std::ranges::generate(requests, [&] { return RequestMaker(input, model).MakeRequest(); });

    std::vector<quvml::Future<Features>> futures;
    for (const Evaluator& evaluator : model.mEvaluators) {
        evaluator->Pause();
        for (const Features& request : requests) {
            futures.push_back(evaluator->QueueFeatures(Features(request)));
        }
        evaluator->Resume();
    }

    std::vector<Features> results;
    for (std::size_t index = 0; index < futures.size(); ++index) {
        if (!Await(futures[index]).GetException()) {
            CheckAcceptedInputs(requests[index % kBatchSize], model);
            results.push_back(futures[index].GetReadyValue());
        }
    }
    // Outputs have to stand without the inputs.
    requests.clear();
    std::ranges::for_each(results, ReadOutputs);
}

} // namespace
} // namespace stress

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    stress::RunRequests(input);
    return 0;
}
