#include <quvcore/classref/ClassFactory.h>

#include <quvcore/logging/Logging.h>

#include <map>
#include <mutex>
#include <string>

namespace quvcore::classref {
namespace {

struct ClassTable {
    /// Guards `mCreators`. Held only to look a class up and to add one, which allocates, and to make the error of a
    /// missing or a taken one; a clash is logged under it, to standard error. Creators run after it is released.
    /// Nothing else is called under it, and no other lock is taken.
    std::mutex mMutex;
    std::map<utility::Guid, ClassFactory::Creator> mCreators;
};

ClassTable& GetClassTable()
{
    static auto& table = *new ClassTable;
    return table;
}

ClassFactory::Creator FindCreator(const utility::Guid& classId)
{
    ClassTable& table = GetClassTable();
    const std::lock_guard lock(table.mMutex);
    const auto found = table.mCreators.find(classId);
    if (found == table.mCreators.end()) {
        throw exClassNotFound(classId);
    }
    return found->second;
}

} // namespace

exClassNotFound::exClassNotFound(const utility::Guid& classId)
    : quv_exception("No class is registered under " + classId.ToString(), config::eClassNotFound)
{}

Result ClassFactory::RegisterClass(const utility::Guid& classId, const char* idName, const char* className,
                                   Creator creator)
{
    ClassTable& table = GetClassTable();
    const std::lock_guard lock(table.mMutex);
    if (table.mCreators.try_emplace(classId, creator).second) {
        return kSuccess;
    }
    const config::quv_exception clash(std::string(idName) + " is taken, so " + className + " is not registered",
                                      config::eClassAlreadyRegistered);
    logging::LogException(std::make_exception_ptr(clash), "quvcore::classref::ClassFactory::RegisterClass");
    return clash.GetResult();
}

InterfaceRef<UnknownBase> CreateClassInstanceRef(const utility::Guid& classId)
{
    InterfaceRef<UnknownBase> instance;
    FindCreator(classId)(instance);
    return instance;
}

} // namespace quvcore::classref
