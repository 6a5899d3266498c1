tarnvik_test(host_facts host_facts_test.cpp LIBS tarnvik_host)
