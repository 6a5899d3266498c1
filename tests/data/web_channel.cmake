tarnvik_test(web_channel ${CMAKE_CURRENT_LIST_DIR}/web_channel_test.cpp LIBS tarnvik_data PkgConfig::HTTPLIB)
tarnvik_test(web_channel_quit ${CMAKE_CURRENT_LIST_DIR}/web_channel_quit_test.cpp LIBS tarnvik_data)
