tarnvik_test(maintenance_console ${CMAKE_CURRENT_LIST_DIR}/console_test.cpp
  LIBS tarnvik_maintenance)
tarnvik_test(maintenance_result_grid ${CMAKE_CURRENT_LIST_DIR}/result_model_test.cpp
  LIBS tarnvik_maintenance)
