# A relocatable package: find_package(quvml) gives quvml::quvmachinelearning.
include(CMakePackageConfigHelpers)
include(GNUInstallDirs)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/quvml)

if(QUVML_WITH_VERIFICATION)
    # The library's suites need it at run time.
    install(TARGETS vossa EXPORT quvml)
else()
    set(without_doubles PATTERN tests EXCLUDE PATTERN Matchers.h EXCLUDE PATTERN Mocks.h EXCLUDE)
endif()

install(TARGETS quvmachinelearning quvcore EXPORT quvml INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY include/quvml core/quvcore TYPE INCLUDE
    FILES_MATCHING PATTERN *.h PATTERN internal EXCLUDE ${without_doubles})
install(FILES ${QUVML_PUBLIC_GRAPHICS_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quvml/graphics)

if(WIN32)
    install(FILES ${QUVML_ONNXRUNTIME_LIBRARY} ${QUVML_COMPILER_RUNTIME} TYPE BIN)
    if(QUVML_DIRECTML_DLL)
        install(FILES ${QUVML_DIRECTML_DLL} TYPE BIN)
    endif()
else()
    install(IMPORTED_RUNTIME_ARTIFACTS onnxruntime::onnxruntime)
endif()

install(EXPORT quvml NAMESPACE quvml:: FILE quvmlTargets.cmake DESTINATION ${package_dir})
write_basic_package_version_file(quvmlConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES cmake/quvmlConfig.cmake ${PROJECT_BINARY_DIR}/quvmlConfigVersion.cmake DESTINATION ${package_dir})
