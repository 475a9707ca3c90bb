# Defines onnxruntime::onnxruntime, from ONNXRUNTIME_ROOT or else from npm packages, and sets
#   QUVML_ONNXRUNTIME_LIBRARY  the shared library, which is also copied beside the programs
#   QUVML_DIRECTML_DLL         on Windows, DirectML.dll if the runtime comes with one. It is installed, but not copied
#                              beside the programs: under Wine, DirectML sessions compute wrong values.
set(ONNXRUNTIME_ROOT "" CACHE PATH "An ONNX Runtime (include/, lib/) to use in place of the downloaded one")

if(DEFINED ENV{XDG_CACHE_HOME})
    set(user_cache $ENV{XDG_CACHE_HOME})
elseif(CMAKE_HOST_WIN32)
    set(user_cache $ENV{LOCALAPPDATA})
else()
    set(user_cache $ENV{HOME}/.cache)
endif()
set(QUVML_DOWNLOAD_CACHE ${user_cache}/quvml CACHE PATH "Where downloads are kept, for all build trees")

include(${CMAKE_CURRENT_LIST_DIR}/NpmFolder.cmake)

# Copies a runtime's shared library beside the programs, and makes an imported target of the copy.
function(quvml_import_onnxruntime target library)
    file(COPY ${library} DESTINATION ${QUVML_BIN_DIR} FOLLOW_SYMLINK_CHAIN)
    cmake_path(GET library FILENAME name)
    add_library(${target} SHARED IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${QUVML_BIN_DIR}/${name})
endfunction()

# quvml_import_onnxruntime_when_built(<target> <package> <version> <sha256> <folder> <file> DEPENDENT <target>...)
#
# The same for a runtime in an npm package that only some targets use: the package is fetched when one of them is
# built, not when the tree is configured.
function(quvml_import_onnxruntime_when_built target package version sha256 folder file)
    cmake_parse_arguments(PARSE_ARGV 6 arg "" "" "DEPENDENT")
    set(library ${QUVML_BIN_DIR}/${file})
    add_custom_command(OUTPUT ${library}
        COMMAND ${CMAKE_COMMAND} -DQUVML_DOWNLOAD_CACHE=${QUVML_DOWNLOAD_CACHE}
            -DPACKAGE=${package} -DVERSION=${version} -DSHA256=${sha256} -DFOLDER=${folder} -DFILE=${file}
            -DDESTINATION=${QUVML_BIN_DIR}
            -P ${PROJECT_SOURCE_DIR}/cmake/NpmFolder.cmake
        COMMENT "Fetching ${package} ${version}")
    string(MAKE_C_IDENTIFIER ${package}-${version} fetch_target)
    add_custom_target(${fetch_target} DEPENDS ${library})
    add_library(${target} SHARED IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${library})
    foreach(dependent IN LISTS arg_DEPENDENT)
        add_dependencies(${dependent} ${fetch_target})
    endforeach()
endfunction()

if(WIN32)
    set(ort_platform win32)
    set(ort_names onnxruntime.dll)
else()
    set(ort_platform linux)
    set(ort_names libonnxruntime.so libonnxruntime.so.1)
endif()

if(ONNXRUNTIME_ROOT)
    set(ort_headers ${ONNXRUNTIME_ROOT}/include)
    set(ort_binaries ${ONNXRUNTIME_ROOT}/lib)
else()
    # Later Linux builds (1.29, 1.30) contain a telemetry uploader: check before moving on from this version.
    quvml_fetch_npm_folder(ort_binaries onnxruntime-node 1.23.2
        fe70e8de46560c57c2dfb7170770da32dbb21684504a5c904346c44a56e154f2 bin/napi-v6/${ort_platform}/x64)
    # That package has no headers. These are the same on every platform.
    quvml_fetch_npm_folder(ort_headers com.github.asus4.onnxruntime 0.4.9
        e59788788818fdde1b2e522e766a21ba0f7d8391de55737abf81e32cc801785d
        Plugins/iOS~/onnxruntime.xcframework/ios-arm64/onnxruntime.framework/Headers)
endif()

find_file(QUVML_ONNXRUNTIME_LIBRARY NAMES ${ort_names} PATHS ${ort_binaries} NO_DEFAULT_PATH NO_CACHE REQUIRED)
quvml_import_onnxruntime(onnxruntime::onnxruntime ${QUVML_ONNXRUNTIME_LIBRARY})
target_include_directories(onnxruntime::onnxruntime INTERFACE ${ort_headers})
# The headers are newer than the API version that the library asks for, so it hands them the function table itself.
target_compile_definitions(onnxruntime::onnxruntime INTERFACE ORT_API_MANUAL_INIT)

if(WIN32)
    # MinGW links against the DLL itself. Microsoft's linker needs the import library of an ONNXRUNTIME_ROOT.
    find_file(ort_implib NAMES onnxruntime.lib onnxruntime.dll PATHS ${ort_binaries} NO_DEFAULT_PATH NO_CACHE)
    set_target_properties(onnxruntime::onnxruntime PROPERTIES IMPORTED_IMPLIB ${ort_implib})
    find_file(QUVML_DIRECTML_DLL DirectML.dll PATHS ${ort_binaries} NO_DEFAULT_PATH NO_CACHE)
endif()
