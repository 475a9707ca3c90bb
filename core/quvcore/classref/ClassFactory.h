#pragma once

#include <quvcore/classref/InterfaceRef.h>
#include <quvcore/config/Exceptions.h>
#include <quvcore/config/Export.h>
#include <quvcore/config/Result.h>
#include <quvcore/utility/Guid.h>

namespace quvcore::classref {

/// No class is registered under an identifier. Carries `eClassNotFound`.
class QUVCORE_API exClassNotFound : public config::quv_exception { // NOLINT(readability-identifier-naming)
public:
    explicit exClassNotFound(const utility::Guid& classId);
};

/// The process-wide table of the classes that can be created by identifier. Any thread.
class QUVCORE_API ClassFactory {
public:
    /// Writes a new component into its argument.
    using Creator = void (*)(InterfaceRef<UnknownBase>&);

    /// Registers a class for the rest of the process. An identifier that is taken keeps its class: the clash is logged
    /// under the two names and `eClassAlreadyRegistered` is returned.
    static Result RegisterClass(const utility::Guid& classId, const char* idName, const char* className,
                                Creator creator);
};

/// A new component of a registered class. Throws `exClassNotFound`, or what the class's creator throws.
QUVCORE_API InterfaceRef<UnknownBase> CreateClassInstanceRef(const utility::Guid& classId);

/// A new component of a registered class as `T`; empty when there is no such class or it lacks `T`.
template <class T>
InterfaceRef<T> CreateClassInstanceRef(const utility::Guid& classId)
{
    try {
        return InterfaceRef<T>(CreateClassInstanceRef(classId));
    } catch (const exClassNotFound&) {
        return {};
    }
}

} // namespace quvcore::classref
