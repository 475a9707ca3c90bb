#pragma once

#include <quvml/CoreTypes.h>
#include <quvml/IFeatureDescription.h>

#include <quvcore/filesupport/Paths.h>

#include <array>
#include <memory>

namespace quvml {

/// The host's model. Implement it, together with `IONNXMLModelAccessor`, in one component.
///
/// An evaluator keeps its model alive, and calls it from the thread that creates the evaluator and from its worker.
class IMLModel : public Unknown {
public:
    static constexpr Identifier<IMLModel> kId{"8D44B692-61C4-4A2A-8DBE-0A7440ED028A"};

    /// Appears in the worker thread's name, in traces and in the names of profile files.
    virtual ImmutableString GetName() const = 0;

    /// The library reads neither of these two: it uses the model's bytes as they are handed over.
    virtual bool IsEncrypted() const = 0;
    virtual std::array<unsigned char, 16> GetEncryptionKey() const = 0;

    /// One description, with `ITensorFeatureDescription`, for each input of a request. They size the batches and
    /// shape the rows of zeros that pad a short one; the load logs where they differ from the model file. Both lists
    /// are read as often as once a request: keep them ready.
    virtual FeatureDescriptions GetInputFeatureDescriptions() const = 0;
    virtual FeatureDescriptions GetOutputFeatureDescriptions() const = 0;

    /// The library does not read this either: batching follows the `BatchedInference` choice alone.
    virtual bool DoesSupportBatchedInference() const = 0;
};

/// A model's ONNX form.
class IONNXMLModelAccessor : public Unknown {
public:
    static constexpr Identifier<IONNXMLModelAccessor> kId{"DDB11496-F99E-4168-A77B-34E27F045DBC"};

    /// The content of the ONNX file, or null. Asked for once, on the worker, and held only while the model loads.
    virtual std::shared_ptr<RecycledMemory> GetONNXMLModel() const = 0;

    /// Whether to try the GPU before the CPU.
    virtual bool DoesSupportGPUInference() const { return true; }
};

/// A model's Core ML form. No evaluator of this library reads it.
class ICoreMLModelAccessor : public Unknown {
public:
    static constexpr Identifier<ICoreMLModelAccessor> kId{"A20F0E88-AE0A-42AF-980B-61F4963D2B3F"};

    virtual quvcore::filesupport::Dir GetCoreMLModelFile() const = 0;
    virtual std::shared_ptr<const RecycledMemory> GetCoreMLModelBuffer() const = 0;
};

} // namespace quvml
