#include "onnxruntime/ORTEnvironment.h"

#include "onnxruntime/ModelEncoding.h"
#include "onnxruntime/ORTEvaluator.h"
#include "onnxruntime/SessionOptions.h"

#include <quvcore/classref/ClassFactory.h>
#include <quvcore/logging/Logging.h>
#include <quvcore/threads/AsyncExecutor.h>
#include <quvcore/utility/CPUCount.h>

#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace quvml::ort {
namespace {

[[maybe_unused]] const bool kIsApiFetched = (Ort::InitApi(OrtGetApiBase()->GetApi(kApiVersion)), true);

/// Writes the fields of a message in the encoding of a model file: as much of it as `MakeDoublingModel` needs.
class MessageWriter {
public:
    MessageWriter& Number(std::uint64_t field, std::uint64_t value)
    {
        AppendKey(field, encoding::WireType::kVarint);
        AppendVarint(value);
        return *this;
    }

    MessageWriter& Bytes(std::uint64_t field, std::string_view bytes)
    {
        AppendKey(field, encoding::WireType::kLength);
        AppendVarint(bytes.size());
        mBytes += bytes;
        return *this;
    }

    MessageWriter& Message(std::uint64_t field, const MessageWriter& message) { return Bytes(field, message.mBytes); }

    const std::string& GetBytes() const { return mBytes; }

private:
    void AppendKey(std::uint64_t field, encoding::WireType type)
    {
        AppendVarint(field << encoding::kKeyTypeBits | static_cast<std::uint64_t>(type));
    }

    void AppendVarint(std::uint64_t value)
    {
        for (; value > encoding::kVarintDigit; value >>= encoding::kVarintDigitBits) {
            mBytes += static_cast<char>((value & encoding::kVarintDigit) | encoding::kVarintMore);
        }
        mBytes += static_cast<char>(value);
    }

    std::string mBytes;
};

/// A model of one node, y = x + x, with x and y floats of shape {1}.
std::string MakeDoublingModel()
{
    using namespace encoding;
    constexpr std::uint64_t kIrVersion = 7;
    constexpr std::uint64_t kOperatorSet = 13;

    const MessageWriter tensor =
        MessageWriter()
            .Number(kTensorElementType, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
            .Message(kTensorShape,
                     MessageWriter().Message(kShapeDimension, MessageWriter().Number(kDimensionValue, 1)));
    const auto value = [&](std::string_view name) {
        return MessageWriter()
            .Bytes(kValueName, name)
            .Message(kValueType, MessageWriter().Message(kTypeTensor, tensor));
    };
    const MessageWriter node = MessageWriter()
                                   .Bytes(kNodeInput, "x")
                                   .Bytes(kNodeInput, "x")
                                   .Bytes(kNodeOutput, "y")
                                   .Bytes(kNodeOperator, "Add");
    const MessageWriter graph = MessageWriter()
                                    .Message(kGraphNode, node)
                                    .Bytes(kGraphName, "doubling")
                                    .Message(kGraphInput, value("x"))
                                    .Message(kGraphOutput, value("y"));
    return MessageWriter()
        .Number(kModelIrVersion, kIrVersion)
        .Message(kModelOperatorSet, MessageWriter().Number(kOperatorSetVersion, kOperatorSet))
        .Message(kModelGraph, graph)
        .GetBytes();
}

/// The runtime constructs most of its static objects in the first session that it makes and in that session's first
/// run. Here they are made while no evaluator's task runs, and the exit comes before them on any thread.
void ConstructRuntimeStatics(const Ort::Env& environment)
{
    const quvcore::threads::ScopedStaticConstruction construction;
    Ort::SessionOptions options;
    ConfigureSessionOptions(options, 1, Provider::kCPU);
    const std::string model = MakeDoublingModel();
    Ort::Session session(environment, model.data(), model.size(), options);

    std::array<float, 1> input{1};
    const std::array<std::int64_t, 1> shape{1};
    const Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    const Ort::Value inputValue =
        Ort::Value::CreateTensor(memory, input.data(), input.size(), shape.data(), shape.size());
    const char* const inputName = "x";
    // As a load reads the session's names, through the default allocator.
    const Ort::AllocatedStringPtr outputName = session.GetOutputNameAllocated(0, Ort::AllocatorWithDefaultOptions());
    const char* const outputNameText = outputName.get();
    session.Run(GetRunOptions(), &inputName, &inputValue, 1, &outputNameText, 1);
}

/// At the exit, the runs under way end early, and the requests that wait are answered.
void EndWorkAtExit()
{
    try {
        GetRunOptions().SetTerminate();
    } catch (...) {
        // The runs then end by themselves, which the exit waits for.
        quvcore::logging::LogException(std::current_exception(), "quvml::ort::EndWorkAtExit");
    }
    BaseMLEvaluator::AnswerEveryQueueAtExit();
}

} // namespace

bool InitializeOrt()
{
    RequireApiVersion(*OrtGetApiBase());
    CreateOrtEnvironment(GetOrtEnvironment());
    try {
        ConstructRuntimeStatics(GetOrtEnvironment());
    } catch (...) {
        // The first load constructs them then, and an exit on a thread of the host's may meet it.
        quvcore::logging::LogException(std::current_exception(), "quvml::ort::InitializeOrt");
    }
    quvcore::threads::SetProcessExitCallback(EndWorkAtExit);
    return quvcore::ResultSucceeded(quvcore::classref::ClassFactory::RegisterClass(
        kORTEvaluatorGuid, "kORTEvaluatorGuid", "ORTEvaluator", ORTEvaluator::CreateInstance));
}

Ort::Env& GetOrtEnvironment()
{
    static auto& environment = *new Ort::Env(nullptr);
    return environment;
}

Ort::RunOptions& GetRunOptions()
{
    static auto& options = *new Ort::RunOptions;
    return options;
}

void CreateOrtEnvironment(Ort::Env& environment)
{
    const auto threadCount = static_cast<int>(ChoosePoolThreadCount(quvcore::utility::CPUCount()));
    Ort::ThreadingOptions threading;
    threading.SetGlobalInterOpNumThreads(threadCount);
    threading.SetGlobalIntraOpNumThreads(threadCount);
    threading.SetGlobalSpinControl(0);
    // With the environment, the runtime constructs static objects that every session uses.
    const quvcore::threads::ScopedStaticConstruction construction;
    environment = Ort::Env(threading, ORT_LOGGING_LEVEL_WARNING, "");
}

void RequireApiVersion(const OrtApiBase& runtime)
{
    if (runtime.GetApi(kApiVersion) == nullptr) {
        throw quvcore::config::quv_exception(std::string("ONNX Runtime ") + runtime.GetVersionString() +
                                                 " is too old: it lacks API version " + std::to_string(kApiVersion),
                                             quvcore::config::eInitializerFailed);
    }
}

} // namespace quvml::ort
