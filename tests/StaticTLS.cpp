// A plug-in whose thread-local bytes are read off the thread pointer, so that the loader places them in the static
// block that it sets aside for libraries loaded later.

#include <array>

namespace {

[[gnu::tls_model("initial-exec")]] thread_local std::array<char, QUVML_STATIC_TLS_BYTES> tBytes;

} // namespace

extern "C" [[gnu::visibility("default")]] char* StaticTLSBytes()
{
    return tBytes.data();
}
