#pragma once

#include <quvml/CoreTypes.h>

/// The process-wide registry that `CustomOpRegistrar` fills. Any thread.
namespace quvml::customoperators {

using CustomOpRegistry = quvcore::allocator::HashMap<ImmutableString, Guid>;

/// Refuses all further registrations. Returns whether the registry was closed already.
bool CloseCustomOpRegistration();

/// A copy of the registry.
CustomOpRegistry GetRegisteredCustomOps();

} // namespace quvml::customoperators
