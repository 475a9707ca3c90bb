#pragma once

#include <quvcore/config/Export.h>
#include <quvcore/utility/Guid.h>

#include <concepts>
#include <memory>
#include <string_view>

namespace quvcore::classref {

template <class T>
class InterfaceRef;

/// The one base of every component: an object that is shared through `InterfaceRef` and asked for its interfaces by
/// identifier. Make components with `CreateComponent`.
class QUVCORE_API UnknownBase : public std::enable_shared_from_this<UnknownBase> {
public:
    virtual ~UnknownBase();

    UnknownBase(const UnknownBase&) = delete;
    UnknownBase& operator=(const UnknownBase&) = delete;

    /// Throws `std::bad_weak_ptr` unless a shared pointer owns the component; none does while it is being constructed
    /// or destroyed.
    std::shared_ptr<UnknownBase> GetSharedFromThis();

protected:
    UnknownBase();

    /// The part of the component that `id` names, or null. Implement it with `FindPart`.
    virtual void* QueryMap(const _GUID& id) = 0;

    template <class T>
    friend class InterfaceRef;
};

/// The base of every interface.
class Unknown : public virtual UnknownBase {};

/// The identifier of an interface or component class, which declares it as
///
///     static constexpr Identifier<IExample> kId{"01234567-89AB-CDEF-0123-456789ABCDEF"};
///
/// Naming the type keeps a derived class from passing for its base by inheriting the constant.
template <class T>
struct Identifier {
    explicit constexpr Identifier(std::string_view text) : mGuid(text) {}

    utility::Guid mGuid;
};

template <class T>
concept Identified = std::same_as<decltype(T::kId), const Identifier<T>>;

template <Identified T>
inline constexpr utility::Guid kGuidOf = T::kId.mGuid;

/// Answers `QueryMap`: the first of `Parts` that `id` names, or null.
///
///     void* QueryMap(const _GUID& id) override { return FindPart<IFirst, ISecond>(this, id); }
template <Identified... Parts, class Component>
void* FindPart(Component* component, const _GUID& id)
{
    const utility::Guid wanted(id);
    void* part = nullptr;
    static_cast<void>(((wanted == kGuidOf<Parts> && (part = static_cast<Parts*>(component), true)) || ...));
    return part;
}

} // namespace quvcore::classref
