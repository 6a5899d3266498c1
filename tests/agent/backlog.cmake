tarnvik_test(backlog ${CMAKE_CURRENT_LIST_DIR}/backlog_test.cpp LIBS tarnvik_agent)
tarnvik_test(health_check ${CMAKE_CURRENT_LIST_DIR}/health_check_test.cpp LIBS tarnvik_agent)
