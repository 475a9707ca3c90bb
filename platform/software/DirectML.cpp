#include <quvml/graphics/DirectML.h>

#include "SoftwareObject.h"

namespace quvml::graphics {
namespace software {
namespace {

/// Computes nothing. It exists only under a script, so that a test can reach what follows its creation.
class DirectMLDevice final : public SoftwareObject<IDMLDevice> {
public:
    explicit DirectMLDevice(ID3D12Device* device) : mDevice(device) {}

private:
    const Microsoft::WRL::ComPtr<ID3D12Device> mDevice;
};

} // namespace
} // namespace software

HRESULT DMLCreateDevice(ID3D12Device* device, DML_CREATE_DEVICE_FLAGS /*flags*/, REFIID id, void** result)
{
    using namespace software;
    if (const HRESULT scripted = BeginCreation(Call::kCreateDirectMLDevice, result, DXGI_ERROR_UNSUPPORTED);
        FAILED(scripted)) {
        return scripted;
    }
    return device != nullptr ? Create<DirectMLDevice>(id, result, device) : E_INVALIDARG;
}

} // namespace quvml::graphics
