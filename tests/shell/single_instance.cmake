tarnvik_test(single_instance single_instance_test.cpp LIBS tarnvik_shell)
# A second process that takes the guard and waits to be killed.
add_executable(tarnvik_guard_holder guard_holder.cpp)
target_link_libraries(tarnvik_guard_holder PRIVATE tarnvik_shell)
add_dependencies(test_single_instance tarnvik_guard_holder)
target_compile_definitions(test_single_instance PRIVATE
  TARNVIK_GUARD_HOLDER="$<TARGET_FILE:tarnvik_guard_holder>")
