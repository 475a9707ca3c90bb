#pragma once

// As much of COM as the library's graphics code uses, under the names that Windows gives it. Code written against
// these declarations compiles on Windows; they aren't binary compatible with anything.

#include <quvcore/utility/Guid.h>
#include <quvcore/utility/PlatformGuid.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

using HRESULT = std::int32_t;
using INT = std::int32_t;
using UINT = std::uint32_t;
using UINT16 = std::uint16_t;
using UINT64 = std::uint64_t;
using ULONG = std::uint32_t;
using GUID = _GUID;
using IID = _GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);

#define STDMETHODCALLTYPE

/// The interface id and the out pointer that a creating call takes, both from the address of one pointer.
#define IID_PPV_ARGS(address) \
    ::quvml::graphics::InterfaceId<std::remove_reference_t<decltype(**(address))>>(), reinterpret_cast<void**>(address)

constexpr bool SUCCEEDED(HRESULT result)
{
    return result >= 0;
}

constexpr bool FAILED(HRESULT result)
{
    return result < 0;
}

inline bool IsEqualIID(REFIID left, REFIID right)
{
    return quvcore::utility::Guid(left) == quvcore::utility::Guid(right);
}

/// A reference-counted object. Every interface derived from this one declares a `kId` of its own.
struct IUnknown {
    static constexpr quvcore::utility::Guid kId{"00000000-0000-0000-C000-000000000046"};

    virtual HRESULT QueryInterface(REFIID id, void** result) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

namespace quvml::graphics {

/// The id of a COM interface, for the calls in which IID_PPV_ARGS has no pointer to take it from.
template <typename Interface>
const IID& InterfaceId()
{
    return Interface::kId;
}

} // namespace quvml::graphics

namespace Microsoft::WRL { // NOLINT(readability-identifier-naming)

/// Holds one reference to a COM object, or none.
template <typename Interface>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}

    /// Takes a new reference.
    template <std::derived_from<Interface> Other>
    ComPtr(Other* object) : mObject(object)
    {
        if (mObject != nullptr) {
            mObject->AddRef();
        }
    }

    template <std::derived_from<Interface> Other>
    ComPtr(const ComPtr<Other>& other) : ComPtr(other.Get())
    {}

    ComPtr(const ComPtr& other) : ComPtr(other.Get()) {}
    ComPtr(ComPtr&& other) noexcept : mObject(other.Detach()) {}
    ~ComPtr() { Reset(); }

    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(mObject, other.mObject);
        return *this;
    }

    Interface* Get() const { return mObject; }
    Interface* operator->() const { return mObject; }
    explicit operator bool() const { return mObject != nullptr; }

    void Reset() { Attach(nullptr); }

    /// Takes over the caller's reference.
    void Attach(Interface* object)
    {
        if (Interface* previous = std::exchange(mObject, object)) {
            previous->Release();
        }
    }

    /// Hands the reference to the caller.
    Interface* Detach() { return std::exchange(mObject, nullptr); }

    Interface** ReleaseAndGetAddressOf()
    {
        Reset();
        return &mObject;
    }

    /// Lets go of the object, so that a creating call can write a new one.
    Interface** operator&() { return ReleaseAndGetAddressOf(); }

    friend bool operator==(const ComPtr& left, const ComPtr& right) { return left.mObject == right.mObject; }

private:
    Interface* mObject = nullptr;
};

} // namespace Microsoft::WRL
