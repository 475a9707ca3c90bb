#pragma once

#include <quvcore/classref/InterfaceRef.h>
#include <quvcore/classref/Unknown.h>

#include <gmock/gmock.h>

// For verification code only: this header needs googlemock.

namespace quvcore::classref {

/// Completes a googlemock double `Base` of a component, which leaves `GetInstanceRef` pure, to the class `Derived`.
template <class Derived, class Base>
class BasicClassSupport : public Base {
public:
    static InterfaceRef<Derived> Create() { return CreateComponent<Derived>(); }

    InterfaceRef<UnknownBase> GetInstanceRef() override { return this->GetSharedFromThis(); }

private:
    friend Derived;
    BasicClassSupport() = default;
};

/// A component double that answers unscripted calls with their defaults.
template <class T>
class NiceMock final : public BasicClassSupport<NiceMock<T>, testing::NiceMock<T>> {};

/// A component double on which an unscripted call fails the case.
template <class T>
class StrictMock final : public BasicClassSupport<StrictMock<T>, testing::StrictMock<T>> {};

} // namespace quvcore::classref
