tarnvik_test(upload_sales ${CMAKE_CURRENT_LIST_DIR}/test_sales_upload.cpp LIBS tarnvik_upload)
