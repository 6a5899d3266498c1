tarnvik_test(upload_pass ${CMAKE_CURRENT_LIST_DIR}/upload_pass_test.cpp LIBS tarnvik_agent)
tarnvik_test(agent_reliability_server ${CMAKE_CURRENT_LIST_DIR}/reliability_server_test.cpp
  LIBS tarnvik_agent)
