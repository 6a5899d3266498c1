cmake_minimum_required(VERSION 3.22)
# The layer check must refuse a tree where a lower layer reaches up, a
# sibling reaches across, a non-gui file touches Qt Widgets or a window's
# header, or ARCHITECTURE.md says other links than CMake; and pass the same
# tree clean. The layers are the tree's own CMakeLists, as in src/.
set(tree "${WORK_DIR}/planted-tree")
file(REMOVE_RECURSE "${tree}")

# folder, library, what it links (a list of libraries)
function(plant_layer folder library links)
  string(REPLACE ";" " " linked "${links}")
  file(WRITE "${tree}/src/${folder}/CMakeLists.txt"
       "# ${library}\nadd_library(${library} STATIC x.cpp)\ntarget_link_libraries(${library}\n  PUBLIC ${linked})\n")
endfunction()
plant_layer(data tarnvik_data "Qt6::Core")
plant_layer(web tarnvik_web "tarnvik_data")
plant_layer(db tarnvik_db "tarnvik_data")
plant_layer(ports tarnvik_ports "tarnvik_data")
plant_layer(station tarnvik_station "tarnvik_db;tarnvik_ports")
plant_layer(upload tarnvik_upload "tarnvik_station;tarnvik_web")
plant_layer(download tarnvik_download "tarnvik_station")
plant_layer(agent tarnvik_agent "tarnvik_upload;tarnvik_download")
plant_layer(gui tarnvik_gui "tarnvik_agent;Qt6::Widgets")
plant_layer(app tarnvik_app "tarnvik_agent")
# The program links the window, as src/app's does.
file(APPEND "${tree}/src/app/CMakeLists.txt"
     "add_executable(tarnvik main.cpp)\ntarget_link_libraries(tarnvik PRIVATE tarnvik_app tarnvik_gui)\n")

set(rows "| Folder | Library | Holds | Links |\n|---|---|---|---|\n")
foreach(row "data|tarnvik_data|Qt Core" "web|tarnvik_web|`tarnvik_data`" "db|tarnvik_db|`tarnvik_data`"
            "ports|tarnvik_ports|`tarnvik_data`" "station|tarnvik_station|`tarnvik_db`, `tarnvik_ports`"
            "upload|tarnvik_upload|`tarnvik_station`, `tarnvik_web`" "download|tarnvik_download|`tarnvik_station`"
            "agent|tarnvik_agent|`tarnvik_upload`, `tarnvik_download`" "gui|tarnvik_gui|`tarnvik_agent`, Qt Widgets"
            "app|tarnvik_app|`tarnvik_agent`, `tarnvik_gui`")
  string(REPLACE "|" ";" parts "${row}")
  list(GET parts 0 folder)
  list(GET parts 1 library)
  list(GET parts 2 links)
  string(APPEND rows "| `src/${folder}/` | `${library}` | things | ${links} |\n")
endforeach()
file(WRITE "${tree}/ARCHITECTURE.md" "# Layers\n\n${rows}")

file(WRITE "${tree}/src/data/clean.h" "#pragma once\n#include \"data/other.h\"\n#include <QString>\n")
file(WRITE "${tree}/src/station/clean.h" "#pragma once\n#include \"db/database.h\"\n#include \"ports/progress_board.h\"\n")
file(WRITE "${tree}/src/gui/window.h" "#pragma once\n#include \"agent/x.h\"\n#include <QPushButton>\n")
file(WRITE "${tree}/src/app/main.cpp" "#include \"gui/window_entry.h\"\n#include \"agent/x.h\"\n")

function(run_check out_rc out_err)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DROOT=${tree} -DWIDGETS_INCLUDE_DIR=${WIDGETS_INCLUDE_DIR}
                  -P "${CHECK}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${out_rc} "${rc}" PARENT_SCOPE)
  set(${out_err} "${out}${err}" PARENT_SCOPE)
endfunction()
run_check(clean_rc clean_err)
if(NOT clean_rc EQUAL 0)
  message(FATAL_ERROR "clean tree refused:\n${clean_err}")
endif()

file(WRITE "${tree}/src/data/reaches_up.h" "#pragma once\n#include \"agent/upload_pass.h\"\n")
# data sits below web: the JSON and HTTP code may use data, never the reverse.
file(WRITE "${tree}/src/data/reaches_web.h" "#pragma once\n#include \"web/json_value.h\"\n")
# The database knows nothing of the terminal that holds it.
file(WRITE "${tree}/src/db/reaches_station.h" "#pragma once\n#include \"station/terminal_settings.h\"\n")
# The ports tell the person; what the terminal is sits above them.
file(WRITE "${tree}/src/ports/reaches_station.cpp" "#include \"station/scheduler.h\"\n")
file(WRITE "${tree}/src/station/widget.cpp" "#include <QMessageBox>\n")
file(WRITE "${tree}/src/upload/sibling.cpp" "#include \"download/receive_run.h\"\n")
# download links no web of its own.
file(WRITE "${tree}/src/download/unlinked.cpp" "#include \"web/web_channel.h\"\n")
# The program links the window but opens it through its entry only.
file(WRITE "${tree}/src/app/form.cpp" "#include \"gui/window.h\"\n")
file(APPEND "${tree}/src/ports/CMakeLists.txt" "target_link_libraries(tarnvik_ports PRIVATE Qt6::Widgets)\n")
file(APPEND "${tree}/ARCHITECTURE.md" "| `src/old/` | `tarnvik_old` | gone | `tarnvik_data` |\n")
file(READ "${tree}/ARCHITECTURE.md" doc)
string(REPLACE "| `src/download/` | `tarnvik_download` | things | `tarnvik_station` |"
               "| `src/download/` | `tarnvik_download` | things | `tarnvik_station`, `tarnvik_web` |" doc "${doc}")
file(WRITE "${tree}/ARCHITECTURE.md" "${doc}")
run_check(rc err)
if(rc EQUAL 0)
  message(FATAL_ERROR "planted violations passed the check")
endif()
string(REGEX REPLACE "[ \t]*\n[ \t]*" " " err "${err}") # CMake wraps its messages
foreach(expected "src/data/reaches_up.h: layer 'data' includes \"agent/upload_pass.h\""
                 "src/data/reaches_web.h: layer 'data' includes \"web/json_value.h\""
                 "src/db/reaches_station.h: layer 'db' includes \"station/terminal_settings.h\""
                 "src/ports/reaches_station.cpp: layer 'ports' includes \"station/scheduler.h\""
                 "src/station/widget.cpp: Qt Widgets header <QMessageBox>"
                 "src/upload/sibling.cpp: layer 'upload' includes \"download/receive_run.h\""
                 "src/download/unlinked.cpp: layer 'download' includes \"web/web_channel.h\""
                 "src/app/form.cpp: layer 'app' includes \"gui/window.h\": outside a gui folder only"
                 "src/ports/CMakeLists.txt: links Qt Widgets outside a gui folder"
                 "ARCHITECTURE.md: src/old/ is no library folder"
                 "ARCHITECTURE.md: src/download/ links the libraries of 'station;web', its CMakeLists.txt those of 'station'")
  string(FIND "${err}" "${expected}" at)
  if(at LESS 0)
    message(FATAL_ERROR "missing report: ${expected}\n${err}")
  endif()
endforeach()
message(STATUS "planted violations reported")
