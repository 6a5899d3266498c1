tarnvik_test(maintenance_branch ${CMAKE_CURRENT_LIST_DIR}/branch_editor_test.cpp LIBS tarnvik_maintenance)
