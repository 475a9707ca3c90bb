#pragma once

#include <quvml/graphics/ScopedScript.h>

#include <atomic>
#include <utility>

namespace quvml::graphics::software {

/// Counts a call, and answers the result that the script in force has for it.
HRESULT ScriptedResult(Call call, HRESULT unscripted);

/// The adapters of the script in force, if it has any to say.
std::optional<std::vector<AdapterProperties>> ScriptedAdapters();

/// The counter behind `LiveObjectCount`.
std::atomic<std::size_t>& LiveObjects();

/// The reference counting and the interface queries of an object that implements `Interface`, whose `Bases` it also
/// answers for. It starts with one reference, its maker's.
template <typename Interface, typename... Bases>
class SoftwareObject : public Interface {
public:
    SoftwareObject(const SoftwareObject&) = delete;
    SoftwareObject& operator=(const SoftwareObject&) = delete;

    static bool Implements(REFIID id)
    {
        return IsEqualIID(id, Interface::kId) || (IsEqualIID(id, Bases::kId) || ...) || IsEqualIID(id, IUnknown::kId);
    }

    HRESULT QueryInterface(REFIID id, void** result) final
    {
        if (result == nullptr) {
            return E_POINTER;
        }
        if (!Implements(id)) {
            *result = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *result = static_cast<Interface*>(this);
        return S_OK;
    }

    ULONG AddRef() final { return ++mReferences; }

    ULONG Release() final
    {
        const ULONG left = --mReferences;
        if (left == 0) {
            delete this;
        }
        return left;
    }

protected:
    SoftwareObject() { ++LiveObjects(); }
    virtual ~SoftwareObject() { --LiveObjects(); }

private:
    std::atomic<ULONG> mReferences = 1;
};

/// How every creating call begins: empties its out pointer and asks the script.
inline HRESULT BeginCreation(Call call, void** result, HRESULT unscripted = S_OK)
{
    if (result != nullptr) {
        *result = nullptr;
    }
    return ScriptedResult(call, unscripted);
}

/// How every creating call ends: makes an `Object` and hands out its interface `id`.
template <typename Object, typename... Arguments>
HRESULT Create(REFIID id, void** result, Arguments&&... arguments)
{
    Microsoft::WRL::ComPtr<Object> object;
    object.Attach(new Object(std::forward<Arguments>(arguments)...));
    return object->QueryInterface(id, result);
}

} // namespace quvml::graphics::software
