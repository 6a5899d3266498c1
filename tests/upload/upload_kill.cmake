# A worker process that runs real upload passes, killed by the test mid-pass.
add_executable(upload_worker ${CMAKE_CURRENT_LIST_DIR}/upload_worker.cpp)
target_link_libraries(upload_worker PRIVATE tarnvik_agent tarnvik_testsupport)

tarnvik_test(upload_kill ${CMAKE_CURRENT_LIST_DIR}/test_upload_kill.cpp LIBS tarnvik_upload)
target_compile_definitions(test_upload_kill PRIVATE
  TARNVIK_UPLOAD_WORKER="$<TARGET_FILE:upload_worker>")
add_dependencies(test_upload_kill upload_worker)
