tarnvik_test(main_window main_window_test.cpp LIBS tarnvik_gui)
