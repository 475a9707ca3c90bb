#include <quvcore/debug/TypeName.h>

#include <boost/core/demangle.hpp>

namespace quvcore::debug {

UTF8String GetTypeName(const std::type_info& type)
{
    return ToUTF8String(boost::core::demangle(type.name()));
}

} // namespace quvcore::debug
