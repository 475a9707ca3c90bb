#pragma once

namespace support {

/// How many functions the exit list has taken so far, static destructors and `atexit` handlers of every library alike.
/// Linux only: a program that links `ExitRegistrations.cpp` counts them in a `__cxa_atexit` of its own. Under
/// ThreadSanitizer, whose runtime takes the calls of `atexit` itself, it misses those.
long CountExitRegistrations();

} // namespace support
