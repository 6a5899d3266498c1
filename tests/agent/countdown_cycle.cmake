tarnvik_test(countdown_cycle ${CMAKE_CURRENT_LIST_DIR}/countdown_cycle_test.cpp LIBS tarnvik_agent)
