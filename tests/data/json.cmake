tarnvik_test(json_value ${CMAKE_CURRENT_LIST_DIR}/json_value_test.cpp LIBS tarnvik_data)
