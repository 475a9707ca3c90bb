# Gives a target of test code the repository root as an include root. Such code spends its time in the compiler, not in
# running, so it isn't optimised.
function(quvml_mark_test_code target)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    if(NOT MSVC)
        target_compile_options(${target} PRIVATE -O0)
    endif()
endfunction()

# quvml_add_test(<name> SOURCES <file>... [LIBRARIES <target>...])
#
# Builds a googletest program, with the stock main, and runs it as one test. Link quvcore to test the core, and
# quvml_internals to test the library.
function(quvml_add_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
    add_executable(${name} ${arg_SOURCES})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} vossa vossa_main)
    quvml_mark_test_code(${name})
    add_test(NAME ${name} COMMAND ${name})
endfunction()
