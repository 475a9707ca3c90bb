// GCC has no __try, so a MinGW build has clang compile this one file, without any system header.

#include "TryExcept.h"

#ifdef _MSC_VER
#include <excpt.h>
#else
unsigned long __cdecl _exception_code(void);
#endif

int QuvmlTryExcept(void (*body)(void* context), int (*filter)(void* context, unsigned long code), void* context)
{
    __try {
        body(context);
    } __except (filter(context, _exception_code())) {
        return 0;
    }
    return 1;
}
