tarnvik_test(network_check ${CMAKE_CURRENT_LIST_DIR}/network_check_test.cpp)
