#pragma once

#include <quvcore/allocator/RecycledMemory.h>
#include <quvcore/config/Export.h>

#include <filesystem>
#include <memory>

namespace quvcore::utility::FileUtils { // NOLINT(readability-identifier-naming)

/// The whole file in a new block. Throws a `quv_exception` with `eFileUnreadable` that names the file.
QUVCORE_API std::shared_ptr<allocator::RecycledMemory> SimpleReadFileIntoBuffer(const std::filesystem::path& path);

} // namespace quvcore::utility::FileUtils
