tarnvik_test(secrets secrets_test.cpp LIBS tarnvik_shell PkgConfig::SODIUM)
# The test drives the real command as a script would.
add_dependencies(test_secrets tarnvik-secrets)
target_compile_definitions(test_secrets PRIVATE
  TARNVIK_SECRETS_TOOL="$<TARGET_FILE:tarnvik-secrets>")
