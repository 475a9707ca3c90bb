#pragma once

#include <quvml/CoreTypes.h>
#include <quvml/Export.h>

namespace quvml::customoperators {

/// Enters a custom operator's name and identifier into the process-wide registry. No session reads that registry yet.
///
/// Construct it as a static object, or in an initializer whose name starts with "quvml::customoperatordefs::". The
/// registry closes when the library's own initializers run. A registration after that, or of a name that is taken, is
/// reported as a failed assertion and changes nothing. The object keeps nothing. Any thread.
class QUVML_API CustomOpRegistrar {
public:
    CustomOpRegistrar(ImmutableString name, Guid id);
    CustomOpRegistrar(const CustomOpRegistrar&) = default;
    CustomOpRegistrar& operator=(const CustomOpRegistrar&);
};

} // namespace quvml::customoperators
