cmake_minimum_required(VERSION 3.22)
# Writes the ctest entries of one test executable, one per test function:
#   cmake -DPROGRAM=<executable> -DNAME=<ctest name> -DOUTPUT=<file>
#         -DWORKING_DIRECTORY=<folder> -DTIMEOUT=<s> [-DFIRST=<fn>,<fn>...]
#         -P test_functions.cmake
# The functions come from the executable itself (QTest's -functions), so
# the entries always match what was built. Each entry runs its function
# alone (with initTestCase and cleanupTestCase around it); the functions
# named in FIRST get a high cost, which ctest starts first.

foreach(var PROGRAM NAME OUTPUT WORKING_DIRECTORY TIMEOUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

# Listing runs no test, so a sanitizer build's leak check at exit has
# nothing to say about it.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 ASAN_OPTIONS=detect_leaks=0
          ${PROGRAM} -functions
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions failed (${result}): ${errors}")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" functions "${listing}")
list(TRANSFORM functions REPLACE "\\(\\)$" "")
if(NOT functions)
  message(FATAL_ERROR "${PROGRAM} lists no test function")
endif()

string(REPLACE "," ";" first "${FIRST}")
foreach(function IN LISTS first)
  if(NOT function IN_LIST functions)
    message(FATAL_ERROR "${NAME}: FIRST names ${function}, which ${PROGRAM} does not have")
  endif()
endforeach()

set(text "# Written by test_functions.cmake from ${PROGRAM} -functions.\n")
foreach(function IN LISTS functions)
  set(cost "")
  if(function IN_LIST first)
    set(cost " COST 10000")
  endif()
  string(APPEND text
    "add_test([=[${NAME}.${function}]=] [=[${PROGRAM}]=] [=[${function}]=])\n"
    "set_tests_properties([=[${NAME}.${function}]=] PROPERTIES"
    " ENVIRONMENT [=[QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8]=]"
    " WORKING_DIRECTORY [=[${WORKING_DIRECTORY}]=] TIMEOUT ${TIMEOUT}${cost})\n")
endforeach()
# Written only when it changes, so that an unchanged list keeps its time.
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
