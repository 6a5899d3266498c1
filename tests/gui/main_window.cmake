tarnvik_test(main_window main_window_test.cpp LIBS tarnvik_gui)
# The engine and the window together: dialogs, clicks and ticks while work
# runs, rows the POS keeps locked, stopping.
tarnvik_test(engine engine_test.cpp LIBS tarnvik_gui)
