#pragma once

#include <quvcore/config/Export.h>
#include <quvcore/string/UTF8String.h>

#include <typeinfo>

namespace quvcore::debug {

/// The type's name as it is written in source code.
QUVCORE_API UTF8String GetTypeName(const std::type_info& type);

} // namespace quvcore::debug
