# quvml_fetch_npm_folder(<result> <package> <version> <sha256> <folder>)
#
# Sets <result> to a copy of one folder of an npm package, kept in QUVML_DOWNLOAD_CACHE for all build trees. None of
# the package's scripts run.
#
# Run as a script, this file copies one file of such a folder into DESTINATION, which lets a build fetch a package only
# when a target needs it:
#   cmake -DQUVML_DOWNLOAD_CACHE=... -DPACKAGE=... -DVERSION=... -DSHA256=... -DFOLDER=... -DFILE=... -DDESTINATION=...
#         -P NpmFolder.cmake
function(quvml_fetch_npm_folder result package version sha256 folder)
    string(MAKE_C_IDENTIFIER ${folder} folder_name)
    set(package_dir ${QUVML_DOWNLOAD_CACHE}/${package}-${version})
    set(archive ${package_dir}/${package}-${version}.tgz)
    set(destination ${package_dir}/${folder_name})
    set(${result} ${destination} PARENT_SCOPE)

    file(LOCK ${package_dir} DIRECTORY GUARD FUNCTION)
    if(EXISTS ${destination})
        return()
    endif()

    if(NOT EXISTS ${archive})
        message(STATUS "Downloading ${package} ${version}")
        find_program(QUVML_NPM NAMES npm.cmd npm REQUIRED)
        execute_process(COMMAND ${QUVML_NPM} pack ${package}@${version} --ignore-scripts --loglevel=error
            WORKING_DIRECTORY ${package_dir} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    endif()
    file(SHA256 ${archive} actual)
    if(NOT actual STREQUAL sha256)
        file(REMOVE ${archive})
        message(FATAL_ERROR "${package} ${version} has the SHA-256 ${actual}, not ${sha256}")
    endif()

    # The rename keeps an interrupted run from leaving half a folder that looks complete.
    file(ARCHIVE_EXTRACT INPUT ${archive} DESTINATION ${package_dir}/unpacking PATTERNS package/${folder})
    file(RENAME ${package_dir}/unpacking/package/${folder} ${destination})
    file(REMOVE_RECURSE ${package_dir}/unpacking)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    quvml_fetch_npm_folder(folder ${PACKAGE} ${VERSION} ${SHA256} ${FOLDER})
    file(COPY ${folder}/${FILE} DESTINATION ${DESTINATION} FOLLOW_SYMLINK_CHAIN)
endif()
