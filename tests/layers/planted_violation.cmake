cmake_minimum_required(VERSION 3.22)
# The layer check must refuse a tree where a lower layer reaches up and a
# non-gui file includes a Qt Widgets header; and pass the same tree clean.
set(tree "${WORK_DIR}/planted-tree")
file(REMOVE_RECURSE "${tree}")
file(WRITE "${tree}/src/data/clean.h" "#pragma once\n#include \"data/other.h\"\n#include <QString>\n")
file(WRITE "${tree}/src/gui/window.h" "#pragma once\n#include \"agent/x.h\"\n#include <QPushButton>\n")
execute_process(COMMAND "${CMAKE_COMMAND}" -DROOT=${tree} -DWIDGETS_INCLUDE_DIR=${WIDGETS_INCLUDE_DIR}
                -P "${CHECK}" RESULT_VARIABLE clean_rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT clean_rc EQUAL 0)
  message(FATAL_ERROR "clean tree refused:\n${out}${err}")
endif()

file(WRITE "${tree}/src/data/reaches_up.h" "#pragma once\n#include \"agent/upload_pass.h\"\n")
# data sits below web: the JSON and HTTP code may use data, never the reverse.
file(WRITE "${tree}/src/data/reaches_web.h" "#pragma once\n#include \"web/json_value.h\"\n")
file(WRITE "${tree}/src/shell/widget.cpp" "#include <QMessageBox>\n")
file(WRITE "${tree}/src/upload/sibling.cpp" "#include \"download/receive_run.h\"\n")
execute_process(COMMAND "${CMAKE_COMMAND}" -DROOT=${tree} -DWIDGETS_INCLUDE_DIR=${WIDGETS_INCLUDE_DIR}
                -P "${CHECK}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "planted violations passed the check")
endif()
foreach(expected "src/data/reaches_up.h: layer 'data' includes \"agent/upload_pass.h\""
                 "src/data/reaches_web.h: layer 'data' includes \"web/json_value.h\""
                 "src/shell/widget.cpp: Qt Widgets header <QMessageBox>"
                 "src/upload/sibling.cpp: layer 'upload' includes \"download/receive_run.h\"")
  string(FIND "${err}" "${expected}" at)
  if(at LESS 0)
    message(FATAL_ERROR "missing report: ${expected}\n${err}")
  endif()
endforeach()
message(STATUS "planted violations reported")
