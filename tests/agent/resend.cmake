# The supervisor check and the two re-send commands.
tarnvik_test(supervisor_permission ${CMAKE_CURRENT_LIST_DIR}/supervisor_permission_test.cpp
  LIBS tarnvik_agent)
tarnvik_test(resend_sales ${CMAKE_CURRENT_LIST_DIR}/sales_resend_test.cpp LIBS tarnvik_agent)
tarnvik_test(resend_withdrawals ${CMAKE_CURRENT_LIST_DIR}/withdrawals_resend_test.cpp
  LIBS tarnvik_agent)
