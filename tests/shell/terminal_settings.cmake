tarnvik_test(terminal_settings terminal_settings_test.cpp LIBS tarnvik_shell)
# The example configPDV.txt that the package installs.
target_compile_definitions(test_terminal_settings PRIVATE
  TARNVIK_EXAMPLE_SETTINGS="${PROJECT_SOURCE_DIR}/packaging/configPDV.txt")
