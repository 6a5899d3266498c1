tarnvik_test(database ${CMAKE_CURRENT_LIST_DIR}/database_test.cpp LIBS tarnvik_shell)
tarnvik_test(database_without_driver ${CMAKE_CURRENT_LIST_DIR}/database_without_driver_test.cpp
  LIBS tarnvik_shell)
