#pragma once

#include <quvml/graphics/Direct3D12.h>

#include <cstdint>

struct OrtSessionOptions;
struct OrtStatus;

/// A DirectML device. The library only hands it on to ONNX Runtime, so none of its own operations is declared.
#if defined(__MINGW32__)
struct IDMLDevice : IUnknown {};
__CRT_UUID_DECL(IDMLDevice, 0x6DBD6437, 0x96FD, 0x423F, 0xA9, 0x8C, 0xAE, 0x5E, 0x7C, 0x2A, 0x57, 0x3F)
#elif defined(_WIN32)
struct __declspec(uuid("6DBD6437-96FD-423F-A98C-AE5E7C2A573F")) IDMLDevice : IUnknown {};
#else
struct IDMLDevice : IUnknown {
    static constexpr quvcore::utility::Guid kId{"6DBD6437-96FD-423F-A98C-AE5E7C2A573F"};
};
#endif

enum DML_CREATE_DEVICE_FLAGS : std::uint32_t { DML_CREATE_DEVICE_FLAG_NONE = 0 };

/// The start of the function table that ONNX Runtime hands out for its provider "DML".
struct OrtDmlApi {
    OrtStatus*(STDMETHODCALLTYPE* SessionOptionsAppendExecutionProvider_DML)(OrtSessionOptions* options, int deviceId);

    /// Takes references of its own to the device and the queue.
    OrtStatus*(STDMETHODCALLTYPE* SessionOptionsAppendExecutionProvider_DML1)(OrtSessionOptions* options,
                                                                              IDMLDevice* device,
                                                                              ID3D12CommandQueue* queue);
};

namespace quvml::graphics {

/// Makes a DirectML device over `device`, or answers a failure where there is no DirectML. Any thread.
///
/// On Windows, DirectML.dll is looked for beside this library, beside the application and in the system's folder, in
/// that order, and nowhere else. Once found it stays loaded.
HRESULT DMLCreateDevice(ID3D12Device* device, DML_CREATE_DEVICE_FLAGS flags, REFIID id, void** result);

} // namespace quvml::graphics

using quvml::graphics::DMLCreateDevice;
