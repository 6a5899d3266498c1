tarnvik_test(maintenance_cnpj ${CMAKE_CURRENT_LIST_DIR}/cnpj_test.cpp LIBS tarnvik_maintenance)
