tarnvik_test(schema ${CMAKE_CURRENT_LIST_DIR}/schema_test.cpp)
