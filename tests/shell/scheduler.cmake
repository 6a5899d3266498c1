tarnvik_test(scheduler scheduler_test.cpp LIBS tarnvik_shell)
