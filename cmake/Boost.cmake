# Defines Boost::headers.
if(CMAKE_CROSSCOMPILING)
    # Boost's headers suit any target, but their neighbours in the build machine's include folder don't.
    find_path(QUVML_HOST_BOOST_DIR boost/version.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    set(Boost_INCLUDE_DIR ${PROJECT_BINARY_DIR}/boost-include)
    file(MAKE_DIRECTORY ${Boost_INCLUDE_DIR})
    file(CREATE_LINK ${QUVML_HOST_BOOST_DIR}/boost ${Boost_INCLUDE_DIR}/boost SYMBOLIC)
    set(Boost_NO_BOOST_CMAKE ON)
endif()
find_package(Boost 1.74 REQUIRED)
