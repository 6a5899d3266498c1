tarnvik_test(connectivity ${CMAKE_CURRENT_LIST_DIR}/connectivity_test.cpp LIBS tarnvik_host)
