# Defines Boost::headers.
if(POLICY CMP0167)
    # Boost's own package, which Boost has installed since 1.70, rather than CMake's module that guesses at it.
    cmake_policy(SET CMP0167 NEW)
endif()
if(CMAKE_CROSSCOMPILING)
    # Boost's headers suit any target, but their neighbours in the build machine's include folder don't.
    find_path(QUVML_HOST_BOOST_DIR boost/version.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    set(include_dir ${PROJECT_BINARY_DIR}/boost-include)
    file(MAKE_DIRECTORY ${include_dir})
    file(CREATE_LINK ${QUVML_HOST_BOOST_DIR}/boost ${include_dir}/boost SYMBOLIC)
    add_library(Boost::headers INTERFACE IMPORTED)
    set_target_properties(Boost::headers PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${include_dir})
else()
    find_package(Boost 1.74 REQUIRED CONFIG)
endif()
