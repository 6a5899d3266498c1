tarnvik_test(receive_run ${CMAKE_CURRENT_LIST_DIR}/receive_run_test.cpp LIBS tarnvik_agent)
