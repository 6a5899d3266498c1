tarnvik_test(maintenance_import_dialog ${CMAKE_CURRENT_LIST_DIR}/import_dialog_test.cpp
  LIBS tarnvik_maintenance_gui)
tarnvik_test(maintenance_branch_dialog ${CMAKE_CURRENT_LIST_DIR}/branch_dialog_test.cpp
  LIBS tarnvik_maintenance_gui)
