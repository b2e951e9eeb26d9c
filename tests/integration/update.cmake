# Self-update of the real program (its test variant) from a loopback HTTPS server with a test
# certificate authority: install, re-execution and the one instance afterwards.
scorvel_test(update_program_xvfb SOURCES "${CMAKE_CURRENT_LIST_DIR}/update_program_test.cpp"
  DEPS nlohmann_json::nlohmann_json LABEL xvfb)
target_compile_definitions(test_update_program_xvfb PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel-test>"
  SCORVEL_HTTPS_SERVER="${PROJECT_SOURCE_DIR}/tests/updater/https_server.py")
add_dependencies(test_update_program_xvfb scorvel-test)
