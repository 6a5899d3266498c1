# The real program as a process: unattended uploads, one copy per machine,
# clean stop on SIGTERM.
tarnvik_test(program program_test.cpp LIBS tarnvik_web)
add_dependencies(test_program tarnvik)
target_compile_definitions(test_program PRIVATE TARNVIK_PROGRAM="$<TARGET_FILE:tarnvik>"
  TARNVIK_VERSION="${PROJECT_VERSION}")
