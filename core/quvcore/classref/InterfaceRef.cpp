/*
 * Reports the failures of `InterfaceRef` outside its template, which passes in just the `typeid`
 * of its interface.
 */
#include <quvcore/classref/InterfaceRef.h>

#include <quvcore/config/Exceptions.h>
#include <quvcore/debug/Assert.h>
#include <quvcore/debug/TypeName.h>

#include <string>

namespace quvcore::classref::detail {

void ThrowEmptyReference(const std::type_info& type)
{
    // This call must throw, because the function is declared `[[noreturn]]`.
    config::DoThrowNullPtrException(debug::GetTypeName(type));
}

void AssertHasChanged(const std::type_info& type)
{
    // A named string keeps the `c_str()` pointer valid throughout the assertion.
    const auto message =
        std::string("QueryMap has changed its answer for ").append(AsStringView(debug::GetTypeName(type)));
    QUVCORE_ASSERT(false, "quvcore::classref::InterfaceRef::operator->", message.c_str());
}

} // namespace quvcore::classref::detail
