/*
 * Builds the names under which suites and instantiations are registered.
 */
#include <vossa/Naming.h>

#include <sstream>
#include <utility>

namespace vossa {

std::string BuildSuiteName(std::string_view areaName, const TagSet& tags)
{
    std::ostringstream name;
    name << areaName;
    std::string_view separator = "/";
    for (const std::string& tag : tags) {
        // Only the first tag gets the slash: "a.B" with tags x and y gives "a.B/x, y".
        name << std::exchange(separator, ", ") << tag;
    }
    return name.str();
}

std::string BuildInstantiationPrefix(std::string_view areaName, const TagSet& tags)
{
    return BuildSuiteName(areaName, tags);
}

} // namespace vossa
