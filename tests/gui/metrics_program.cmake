# The real program watched by Debian's real node_exporter: what a franchise's
# Prometheus would scrape, and `tarnvik --status` beside the agent.
tarnvik_test(metrics_program metrics_program_test.cpp LIBS tarnvik_metrics)
add_dependencies(test_metrics_program tarnvik)
target_compile_definitions(test_metrics_program PRIVATE TARNVIK_PROGRAM="$<TARGET_FILE:tarnvik>")
