tarnvik_test(metrics_publisher ${CMAKE_CURRENT_LIST_DIR}/metrics_publisher_test.cpp
  LIBS tarnvik_agent)
