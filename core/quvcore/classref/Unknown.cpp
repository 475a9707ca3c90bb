/*
 * Hands out shared ownership of a component and defines its base's constructor and destructor.
 */
#include <quvcore/classref/Unknown.h>

namespace quvcore::classref {

UnknownBase::UnknownBase() = default;

UnknownBase::~UnknownBase() = default;

std::shared_ptr<UnknownBase> UnknownBase::GetSharedFromThis()
{
    return shared_from_this();
}

} // namespace quvcore::classref
