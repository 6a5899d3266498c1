tarnvik_test(upload_sales_document ${CMAKE_CURRENT_LIST_DIR}/test_sales_document.cpp
  LIBS tarnvik_upload)
