# The real program (build/scorvel) started, handed over to, interrupted and stopped; the Linux
# tray icon on a desktop without a tray host.
scorvel_test(lifecycle_program_xvfb SOURCES "${CMAKE_CURRENT_LIST_DIR}/lifecycle_program_test.cpp"
  DEPS nlohmann_json::nlohmann_json scorvel_platform_linux Scorvel::x11 Scorvel::xtst LABEL xvfb)
# The test variant: the program plus the hooks of test_variant.cpp, which the program itself lacks.
add_executable(scorvel-test "${PROJECT_SOURCE_DIR}/src/lib/main.cpp" "${CMAKE_CURRENT_LIST_DIR}/test_variant.cpp")
target_link_libraries(scorvel-test PRIVATE scorvel_lib scorvel_platform_linux)
target_compile_definitions(scorvel-test PRIVATE SCORVEL_TEST_VARIANT=1)
target_compile_definitions(test_lifecycle_program_xvfb PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>"
  SCORVEL_TEST_PROGRAM="$<TARGET_FILE:scorvel-test>")
add_dependencies(test_lifecycle_program_xvfb scorvel scorvel-test)

scorvel_test(lifecycle_tray_xvfb SOURCES "${CMAKE_CURRENT_LIST_DIR}/lifecycle_tray_test.cpp"
  DEPS scorvel_platform_linux LABEL xvfb)

# The tray icon of the real program with a StatusNotifierItem watcher and host of the test's own
# on the session bus, and moving between it and an XEmbed tray host.
scorvel_test(tray_sni_program_xvfb SOURCES "${CMAKE_CURRENT_LIST_DIR}/tray_sni_program_test.cpp"
  DEPS nlohmann_json::nlohmann_json scorvel_lib Scorvel::gtk Scorvel::x11 Scorvel::xtst LABEL xvfb)
target_compile_definitions(test_tray_sni_program_xvfb PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>"
  SCORVEL_TEST_PROGRAM="$<TARGET_FILE:scorvel-test>")
add_dependencies(test_tray_sni_program_xvfb scorvel scorvel-test)
