tarnvik_test(upload_withdrawals ${CMAKE_CURRENT_LIST_DIR}/test_withdrawal_upload.cpp
  LIBS tarnvik_upload)
