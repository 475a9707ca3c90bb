/*
 * Ties a shared pointer to a Direct3D object: a reference-counted token wraps the pointer, and the
 * object keeps the token as private data until it is destroyed.
 */
#include "gpu/win/LifetimeToken.h"

#include <quvcore/utility/Guid.h>

#include <atomic>
#include <utility>

namespace quvml::gpu {
namespace {

// Attaching again under the same key replaces the earlier token, and so releases its payload.
constexpr quvcore::utility::Guid kTokenKey{"5C0E6D1B-8F42-4B7A-9D35-2A61C7E4F908"};

/// A shared pointer in the form of a COM object. It starts with one reference, its maker's.
class LifetimeToken final : public IUnknown {
public:
    explicit LifetimeToken(std::shared_ptr<const void> payload) : mPayload(std::move(payload)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** result) override
    {
        if (!IsEqualIID(id, graphics::InterfaceId<IUnknown>())) {
            *result = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *result = static_cast<IUnknown*>(this);
        return S_OK;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return ++mReferences; }

    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is read once, in the decrement: after it, another thread may already have
        // deleted the token.
        const ULONG left = --mReferences;
        if (left == 0) {
            delete this;
        }
        return left;
    }

private:
    std::atomic<ULONG> mReferences = 1;
    const std::shared_ptr<const void> mPayload;
};

} // namespace

HRESULT AttachLifetimeToken(ID3D12Object& object, std::shared_ptr<const void> payload)
{
    IUnknown* const token = new LifetimeToken(std::move(payload));
    const HRESULT result = object.SetPrivateDataInterface(kTokenKey, token);
    // An object that accepted the token took its own reference, so the count goes 1, 2, 1. If it
    // refused, this call deletes the token and gives up its share of the payload.
    token->Release();
    return result;
}

} // namespace quvml::gpu
