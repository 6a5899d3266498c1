tarnvik_test(safe_file ${CMAKE_CURRENT_LIST_DIR}/safe_file_test.cpp LIBS tarnvik_data)
