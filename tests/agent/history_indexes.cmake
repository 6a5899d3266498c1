tarnvik_test(history_indexes ${CMAKE_CURRENT_LIST_DIR}/history_indexes_test.cpp LIBS tarnvik_agent)
