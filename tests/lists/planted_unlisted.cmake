cmake_minimum_required(VERSION 3.22)
# A project with one listed test file configures and builds; a test file
# that its list does not name, added afterwards, fails the next build (the
# glob is re-checked and the configure step stops, naming the file).
set(project "${WORK_DIR}/planted-unlisted")
file(REMOVE_RECURSE "${project}")
file(WRITE "${project}/CMakeLists.txt" "cmake_minimum_required(VERSION 3.22)
project(planted NONE)
include(\"${TEST_LISTS}\")
add_subdirectory(part)
tarnvik_refuse_unlisted_tests(\${CMAKE_CURRENT_SOURCE_DIR})
")
file(WRITE "${project}/part/CMakeLists.txt" "tarnvik_note_test_sources(listed_test.cpp)\n")
file(WRITE "${project}/part/listed_test.cpp" "")

execute_process(COMMAND "${CMAKE_COMMAND}" -S "${project}" -B "${project}/build" -G "${GENERATOR}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "a project whose test files are all listed was refused:\n${out}${err}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${project}/build"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the listed project did not build:\n${out}${err}")
endif()

file(WRITE "${project}/part/deeper/forgotten_test.cpp" "")
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${project}/build"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "a build with an unlisted test file passed:\n${out}${err}")
endif()
string(FIND "${out}${err}" "part/deeper/forgotten_test.cpp" at)
string(FIND "${out}${err}" "listed_test.cpp" listed_at)
if(at LESS 0 OR NOT listed_at EQUAL -1)
  message(FATAL_ERROR "the refusal does not name just the unlisted file:\n${out}${err}")
endif()
message(STATUS "unlisted test file refused")
