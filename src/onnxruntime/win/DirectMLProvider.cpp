/*
 * Prepares session options for DirectML by building a chain: the runtime's DML interface, an
 * adapter, a Direct3D 12 device on it, then a command queue and a DirectML device on that device.
 * Each object needs the one before it, and a failed step throws. The options are touched only from
 * the append onwards, so an earlier failure leaves them as they were.
 */
#include "onnxruntime/win/DirectMLProvider.h"

#include "onnxruntime/ORTEnvironment.h"
#include "onnxruntime/win/AdapterSelection.h"
#include "utility/Diagnostics.h"

#include <quvml/graphics/DirectML.h>

#include <quvcore/string/Conversions.h>

namespace quvml::ort {
namespace {

using Microsoft::WRL::ComPtr;

/// The runtime may give neither the API nor a status that says why: it has no memory for the status then.
const OrtDmlApi& GetDirectMLApi()
{
    const void* api = nullptr;
    Ort::ThrowOnError(Ort::GetApi().GetExecutionProviderApi("DML", kApiVersion, &api));
    if (api == nullptr) {
        QUVML_TRACE(kTraceFailure, "ONNX Runtime gave no DirectML API");
        throw DMLSetupException();
    }
    return *static_cast<const OrtDmlApi*>(api);
}

void TraceSelectedAdapter(IDXGIAdapter3& adapter)
{
    using quvcore::string::UTF16to8;
    using quvcore::string::WcharToUTF16;

    // This serves the log alone: an adapter that gives no description goes unnamed, and the set-up
    // carries on.
    if (DXGI_ADAPTER_DESC1 description{}; SUCCEEDED(adapter.GetDesc1(&description))) {
        QUVML_TRACE(kTraceProgress, "Selected GPU: " << UTF16to8(WcharToUTF16(description.Description)));
    }
}

void Require(HRESULT result, const char* failureText)
{
    if (FAILED(result)) {
        // The result is streamed directly behind the text, so each caller's text ends with a colon
        // and a space.
        QUVML_TRACE(kTraceFailure, failureText << result);
        throw DMLSetupException(result);
    }
}

} // namespace

void AppendDirectMLProvider(Ort::SessionOptions& options)
{
    const OrtDmlApi& api = GetDirectMLApi();

    const ComPtr<IDXGIAdapter3> adapter = SelectHighPerformanceAdapter();
    if (!adapter) {
        QUVML_TRACE(kTraceFailure, "Failed to find high performance GPU device");
        throw DMLSetupException();
    }
    TraceSelectedAdapter(*adapter.Get());

    ComPtr<ID3D12Device> device;
    Require(D3D12CreateDevice(adapter.Get(), D3D_FEATURE_LEVEL_11_0, IID_PPV_ARGS(&device)),
            "Failed to create DX device: ");

    // The zeroed description asks for a direct queue of normal priority without flags, as these
    // are the zero values of the Direct3D 12 enumerations.
    const D3D12_COMMAND_QUEUE_DESC directQueue{};
    ComPtr<ID3D12CommandQueue> queue;
    Require(device->CreateCommandQueue(&directQueue, IID_PPV_ARGS(&queue)),
            "Failed to create DX inference command queue: ");

    ComPtr<IDMLDevice> dmlDevice;
    Require(DMLCreateDevice(device.Get(), DML_CREATE_DEVICE_FLAG_NONE, IID_PPV_ARGS(&dmlDevice)),
            "Failed to create DML device: ");

    // The queue and the DirectML device must come from the same Direct3D 12 device, as they do
    // here. The local pointers give up their references on return.
    Ort::ThrowOnError(api.SessionOptionsAppendExecutionProvider_DML1(options, dmlDevice.Get(), queue.Get()));
    // The provider supports neither memory patterns nor parallel execution.
    options.DisableMemPattern();
    options.SetExecutionMode(ORT_SEQUENTIAL);
}

} // namespace quvml::ort
