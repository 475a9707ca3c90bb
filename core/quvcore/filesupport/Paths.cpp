#include <quvcore/filesupport/Paths.h>

#include <quvcore/system/System.h>

namespace quvcore::filesupport {

Dir commondirs::ResourcesDir()
{
    return Dir(system::GetExecutablePath().parent_path());
}

} // namespace quvcore::filesupport
