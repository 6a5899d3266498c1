tarnvik_test(cp1252 cp1252_test.cpp LIBS tarnvik_data)
