# Every *_test.cpp under tests/ is built: a test file that no CMakeLists.txt
# names would otherwise never run, and nothing would say so. tarnvik_test
# notes the files it builds; once every list has been read,
# tarnvik_refuse_unlisted_tests compares them with the files on disk and stops
# the configure step on any other. The glob is re-checked at every build, so
# a new test file left out of the lists fails the next build too.

# Notes the given sources (relative to the current source folder) as built.
function(tarnvik_note_test_sources)
  foreach(source ${ARGN})
    get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    set_property(GLOBAL APPEND PROPERTY TARNVIK_TEST_SOURCES "${path}")
  endforeach()
endfunction()

# Fails the configure step, naming each *_test.cpp under `folder` that no
# tarnvik_note_test_sources call noted.
function(tarnvik_refuse_unlisted_tests folder)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS "${folder}/*_test.cpp")
  get_property(listed GLOBAL PROPERTY TARNVIK_TEST_SOURCES)
  set(unlisted "")
  foreach(path ${found})
    if(NOT path IN_LIST listed)
      file(RELATIVE_PATH shown "${folder}" "${path}")
      list(APPEND unlisted "${shown}")
    endif()
  endforeach()
  if(unlisted)
    list(JOIN unlisted "\n  " shown)
    message(FATAL_ERROR "Test files that no CMakeLists.txt names (add a tarnvik_test line "
                        "to the CMakeLists.txt of their folder):\n  ${shown}")
  endif()
endfunction()

# Stops the configure step when `name` is not the name of its test file (the
# first *_test.cpp of `sources`), alone or after one of the names of the
# folders it lies in under tests/.
function(tarnvik_check_test_name name)
  set(file "")
  foreach(source ${ARGN})
    if(source MATCHES "_test\\.cpp$")
      set(file "${source}")
      break()
    endif()
  endforeach()
  if(NOT file)
    return()
  endif()
  get_filename_component(stem "${file}" NAME)
  string(REGEX REPLACE "_test\\.cpp$" "" stem "${stem}")
  set(allowed "${stem}")
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REPLACE "/" ";" folders "${folder}")
  foreach(part ${folders})
    list(APPEND allowed "${part}_${stem}")
  endforeach()
  if(NOT name IN_LIST allowed)
    list(JOIN allowed " or " shown)
    message(FATAL_ERROR "Test ${name} runs ${folder}/${file}: name it ${shown}")
  endif()
endfunction()
