tarnvik_test(maintenance_import ${CMAKE_CURRENT_LIST_DIR}/import_source_test.cpp LIBS tarnvik_maintenance)
