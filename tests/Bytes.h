#pragma once

#include <quvml/CoreTypes.h>

#include <algorithm>
#include <memory>
#include <string_view>

namespace quvml::tests {

/// A block of exactly these bytes, so that the sanitizer sees a read past them.
inline std::shared_ptr<RecycledMemory> MemoryOf(std::string_view bytes)
{
    auto memory = RecycledMemory::Create(bytes.size());
    std::ranges::copy(bytes, memory->Buffer());
    return memory;
}

inline std::string_view BytesOf(const void* data, std::size_t size)
{
    return {static_cast<const char*>(data), size};
}

inline std::string_view BytesOf(const RecycledMemory& memory)
{
    return BytesOf(memory.Buffer(), memory.Size());
}

} // namespace quvml::tests
