# The real program (build/scorvel) started, handed over to, interrupted and stopped; the Linux
# tray icon on a desktop without a tray host.
scorvel_test(lifecycle_program_xvfb SOURCES "${CMAKE_CURRENT_LIST_DIR}/lifecycle_program_test.cpp"
  DEPS nlohmann_json::nlohmann_json scorvel_platform_linux LABEL xvfb)
target_compile_definitions(test_lifecycle_program_xvfb PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>")
add_dependencies(test_lifecycle_program_xvfb scorvel)

scorvel_test(lifecycle_tray_xvfb SOURCES "${CMAKE_CURRENT_LIST_DIR}/lifecycle_tray_test.cpp"
  DEPS scorvel_platform_linux LABEL xvfb)
