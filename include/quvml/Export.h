/*
 * Exports the library's public names while QUVML_BUILDING is defined, otherwise imports them.
 */
#pragma once

#include <quvcore/config/Export.h>

#ifdef QUVML_BUILDING
#define QUVML_API QUVCORE_EXPORT
#else
#define QUVML_API QUVCORE_IMPORT
#endif
