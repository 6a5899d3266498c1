# Master data download: the two downloads, the price list, the receive run
# and the countdown cycle that starts it, against real Firebird databases and
# the fake web service.
set(download_test_dir ${CMAKE_CURRENT_LIST_DIR})
tarnvik_test(product_download ${download_test_dir}/product_download_test.cpp LIBS tarnvik_download)
tarnvik_test(client_download ${download_test_dir}/client_download_test.cpp LIBS tarnvik_download)
tarnvik_test(price_list_export ${download_test_dir}/price_list_test.cpp LIBS tarnvik_download)
