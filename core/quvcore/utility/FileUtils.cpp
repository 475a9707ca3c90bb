/*
 * Reads a whole file into one block: any failure, whether of the size query or of the read, falls
 * through to the single throw at the end.
 */
#include <quvcore/utility/FileUtils.h>

#include <quvcore/config/Exceptions.h>

#include <fstream>
#include <string>
#include <system_error>

namespace quvcore::utility {

std::shared_ptr<allocator::RecycledMemory> FileUtils::SimpleReadFileIntoBuffer(const std::filesystem::path& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (!error) {
        auto memory = allocator::RecycledMemory::Create(size);
        std::ifstream file(path, std::ios::binary);
        // A file that has shrunk since it was measured ends the read early, which counts as a
        // failure.
        if (file.read(reinterpret_cast<char*>(memory->Buffer()), static_cast<std::streamsize>(size))) {
            return memory;
        }
    }
    const std::u8string name = path.u8string();
    throw config::quv_exception("Cannot read " + std::string(name.begin(), name.end()), config::eFileUnreadable);
}

} // namespace quvcore::utility
