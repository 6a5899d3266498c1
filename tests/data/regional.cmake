tarnvik_test(regional regional_test.cpp LIBS tarnvik_data)
