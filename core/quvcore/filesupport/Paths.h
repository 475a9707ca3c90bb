#pragma once

#include <quvcore/config/Export.h>
#include <quvcore/string/Conversions.h>

#include <filesystem>
#include <utility>

namespace quvcore::filesupport {

/// Names a folder, which need not exist.
class Dir {
public:
    Dir() = default;
    explicit Dir(std::filesystem::path path) : mPath(std::move(path)) {}
    Dir(const Dir& parent, const UTF16String& name) : mPath(parent.FullPath() / name) {}

    const std::filesystem::path& FullPath() const noexcept { return mPath; }

private:
    std::filesystem::path mPath;
};

/// Names a file, which need not exist.
class File {
public:
    File() = default;
    File(const Dir& folder, const UTF16String& name) : mPath(folder.FullPath() / name) {}

    const std::filesystem::path& FullPath() const noexcept { return mPath; }

private:
    std::filesystem::path mPath;
};

namespace commondirs {

/// Where the application's resources lie: the folder of its executable.
QUVCORE_API Dir ResourcesDir();

} // namespace commondirs
} // namespace quvcore::filesupport
