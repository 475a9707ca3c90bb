# What all targets of the project have in common.
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# Programs and shared libraries lie side by side, which is how Windows finds them.
set(QUVML_BIN_DIR ${PROJECT_BINARY_DIR}/bin)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${QUVML_BIN_DIR})
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${QUVML_BIN_DIR})
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
set(CMAKE_INSTALL_RPATH $ORIGIN)

set(QUVML_PYTHON /usr/bin/python3 CACHE FILEPATH "A Python with NumPy for the tests, and with ONNX for the benchmarks")

if(MSVC)
    add_compile_options(/W4 /permissive- /utf-8 /bigobj)
else()
    add_compile_options(-Wall -Wextra -Wpedantic -Wshadow)
endif()

if(WIN32)
    add_compile_definitions(NOMINMAX WIN32_LEAN_AND_MEAN)
    set(CMAKE_SHARED_LIBRARY_PREFIX "")
endif()

if(MINGW)
    add_compile_options(-Wa,-mbig-obj)
    # The C++ runtime is linked dynamically, so that exceptions cross from one DLL into another.
    foreach(name libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
            OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        list(APPEND QUVML_COMPILER_RUNTIME ${path})
    endforeach()
    file(COPY ${QUVML_COMPILER_RUNTIME} DESTINATION ${QUVML_BIN_DIR})
endif()
