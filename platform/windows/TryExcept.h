#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/// Calls `body` in a __try block whose filter is `filter`; both are given `context`.
/// Returns 1 when the body completed and 0 when the filter had an exception handled.
int QuvmlTryExcept(void (*body)(void* context), int (*filter)(void* context, unsigned long code), void* context);

#ifdef __cplusplus
}
#endif
