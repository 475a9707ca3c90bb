# usage: cmake -DHOST=<command> [-DEXPECTED=<text>] -P ExpectCleanExit.cmake
#
# Runs Host.cpp's program, and fails unless it ends with its own status and has not given up waiting for a thread.
execute_process(COMMAND ${HOST} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 60)
if(NOT status EQUAL 42 OR output MATCHES "a task is still running" OR NOT output MATCHES "${EXPECTED}")
    message(FATAL_ERROR "The host has ended with '${status}' after this output:\n${output}")
endif()
