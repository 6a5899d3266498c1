tarnvik_test(branch_record ${CMAKE_CURRENT_LIST_DIR}/branch_record_test.cpp)
