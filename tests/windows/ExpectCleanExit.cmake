# usage: cmake -DHOST=<command> [-DEXPECTED=<text>] [-DRUNS=<count>] -P ExpectCleanExit.cmake
#
# Runs Host.cpp's program, as often as RUNS says, and fails unless each run ends with its own status and has not given
# up waiting for a thread.
if(NOT RUNS)
    set(RUNS 1)
endif()
foreach(run RANGE 1 ${RUNS})
    execute_process(COMMAND ${HOST} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 60)
    if(NOT status EQUAL 42 OR output MATCHES "a task is still running" OR NOT output MATCHES "${EXPECTED}")
        message(FATAL_ERROR "Run ${run} of the host has ended with '${status}' after this output:\n${output}")
    endif()
endforeach()
