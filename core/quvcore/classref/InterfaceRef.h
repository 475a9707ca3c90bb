#pragma once

#include <quvcore/allocator/STLAllocator.h>
#include <quvcore/classref/Unknown.h>
#include <quvcore/config/Export.h>

#include <concepts>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace quvcore::classref {
namespace detail {

[[noreturn]] QUVCORE_API void ThrowEmptyReference(const std::type_info& type);

/// Reports, as a failed assertion, a component whose `QueryMap` no longer gives the answer that a reference holds.
QUVCORE_API void AssertHasChanged(const std::type_info& type);

} // namespace detail

/// A reference to the part `T` of a component. It shares the ownership of the whole component, or is empty.
///
/// Converting it to another type asks the component for that interface, and gives an empty reference when the
/// component has none. The conversion is implicit towards a base of `T` and explicit otherwise.
///
/// Like a `std::shared_ptr`, references to one component may be used on any threads, but one reference must not be
/// written while another thread reads it.
template <class T>
class InterfaceRef {
public:
    InterfaceRef() = default;
    InterfaceRef(const InterfaceRef&) = default;

    InterfaceRef(InterfaceRef&& other) noexcept
        : mInterface(std::exchange(other.mInterface, nullptr)), mOwner(std::move(other.mOwner))
    {}

    /// Empties `other` even when the component lacks `T`.
    template <class U>
    explicit(!std::is_base_of_v<T, U>) InterfaceRef(InterfaceRef<U>&& other)
    {
        other.mInterface = nullptr;
        QueryFrom(std::move(other.mOwner));
    }

    template <class U>
    explicit(!std::is_base_of_v<T, U>) InterfaceRef(const InterfaceRef<U>& other)
    {
        QueryFrom(other.mOwner);
    }

    /// Empty when the component is gone or lacks `T`.
    explicit InterfaceRef(const std::weak_ptr<UnknownBase>& component) { QueryFrom(component.lock()); }

    /// Joins the owners that the component already has.
    explicit InterfaceRef(T* part) : mInterface(part), mOwner(part != nullptr ? part->GetSharedFromThis() : nullptr) {}

    template <std::derived_from<T> Component>
    InterfaceRef(std::shared_ptr<Component> component) noexcept
        : mInterface(component.get()), mOwner(component ? std::move(component) : nullptr)
    {}

    ~InterfaceRef() = default;

    InterfaceRef& operator=(InterfaceRef other) noexcept
    {
        std::swap(mInterface, other.mInterface);
        mOwner.swap(other.mOwner);
        return *this;
    }

    /// Throws a `quv_exception` with `eNullPointer` when the reference is empty.
    T* operator->() const
    {
        if (mInterface == nullptr) {
            detail::ThrowEmptyReference(typeid(T));
        }
#ifndef NDEBUG
        if constexpr (Identified<T>) {
            if (Query(*mOwner) != mInterface) {
                detail::AssertHasChanged(typeid(T));
            }
        }
#endif
        return mInterface;
    }

    /// Null when the reference is empty.
    T* Get() const noexcept { return mInterface; }

    explicit operator bool() const noexcept { return mInterface != nullptr; }

    /// The component's part `U`, or null when the reference is empty or the component lacks `U`. Unlike a converted
    /// reference it does not share the ownership, so it may be used only while the component is held.
    template <class U>
    U* QueryPart() const
    {
        return mOwner ? InterfaceRef<U>::Query(*mOwner) : nullptr;
    }

    /// References are equal when they refer to the same component, whatever their interfaces.
    template <class U>
    bool operator==(const InterfaceRef<U>& other) const noexcept
    {
        return mOwner == other.mOwner;
    }

private:
    template <class U>
    friend class InterfaceRef;

    static T* Query(UnknownBase& component)
    {
        if constexpr (std::same_as<T, UnknownBase>) {
            return &component;
        } else {
            return static_cast<T*>(component.QueryMap(kGuidOf<T>));
        }
    }

    void QueryFrom(std::shared_ptr<UnknownBase> owner)
    {
        mInterface = owner ? Query(*owner) : nullptr;
        if (mInterface != nullptr) {
            mOwner = std::move(owner);
        }
    }

    // Both are set, or neither.
    T* mInterface = nullptr;
    std::shared_ptr<UnknownBase> mOwner;
};

/// Makes a component, with its counts, in one block of the core allocator.
template <class Component, class... Args>
InterfaceRef<Component> CreateComponent(Args&&... args)
{
    return allocator::MakeShared<Component>(std::forward<Args>(args)...);
}

} // namespace quvcore::classref
