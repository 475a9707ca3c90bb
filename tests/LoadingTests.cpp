#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <string>

namespace {

/// Loads `path` for the rest of the process. Null on failure, and `error` receives the loader's complaint.
void* Load(const char* path, std::string& error)
{
    void* const handle = dlopen(path, RTLD_NOW);
    error = handle != nullptr ? "" : dlerror();
    return handle;
}

/// Whether the loader must place the thread-local variables of a loaded object in its static block.
bool NeedsStaticTLS(void* handle)
{
    link_map* map = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, static_cast<void*>(&map)) != 0) {
        ADD_FAILURE() << dlerror();
        return true;
    }
    for (const ElfW(Dyn)* entry = map->l_ld; entry->d_tag != DT_NULL; ++entry) {
        if (entry->d_tag == DT_FLAGS) {
            return (entry->d_un.d_val & DF_STATIC_TLS) != 0;
        }
    }
    return false;
}

// A host may have used up the room that the loader keeps for plug-ins which read their thread-local variables off
// the thread pointer. The libraries, and the runtime under them, still load there.
TEST(LoadingTest, LibrariesLoadWhereTheStaticTLSBlockIsUsedUp)
{
    std::string error;
    void* const plugIn = Load(QUVML_LARGE_STATIC_TLS, error);
    ASSERT_NE(plugIn, nullptr) << error;
    EXPECT_TRUE(NeedsStaticTLS(plugIn));
    ASSERT_EQ(Load(QUVML_SMALL_STATIC_TLS, error), nullptr) << "the static block still has room";
    EXPECT_NE(error.find("static TLS"), std::string::npos) << error;

    for (const char* library : {QUVML_RUNTIME, QUVML_CORE, QUVML_LIBRARY, QUVML_TEST_FRAMEWORK}) {
        void* const handle = Load(library, error);
        ASSERT_NE(handle, nullptr) << error;
        EXPECT_FALSE(NeedsStaticTLS(handle)) << library;
    }
}

} // namespace
