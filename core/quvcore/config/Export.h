/*
 * Exports the marked symbols while the library itself is built with `QUVCORE_BUILDING`, and
 * imports them elsewhere.
 */
#pragma once

#ifdef _WIN32
#define QUVCORE_EXPORT __declspec(dllexport)
#define QUVCORE_IMPORT __declspec(dllimport)
#else
#define QUVCORE_EXPORT __attribute__((visibility("default")))
#define QUVCORE_IMPORT __attribute__((visibility("default")))
#endif

#ifdef QUVCORE_BUILDING
#define QUVCORE_API QUVCORE_EXPORT
#else
#define QUVCORE_API QUVCORE_IMPORT
#endif
