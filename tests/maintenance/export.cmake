tarnvik_test(maintenance_export ${CMAKE_CURRENT_LIST_DIR}/script_writer_test.cpp
  LIBS tarnvik_maintenance)
