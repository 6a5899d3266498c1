tarnvik_test(upload_pass ${CMAKE_CURRENT_LIST_DIR}/upload_pass_test.cpp LIBS tarnvik_agent)
