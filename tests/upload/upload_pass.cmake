tarnvik_test(upload_pass ${CMAKE_CURRENT_LIST_DIR}/test_upload_pass.cpp LIBS tarnvik_agent)
