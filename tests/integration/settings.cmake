# The settings window of the real program under the private desktop: opened from the tray (a tray
# host of the test's own), its page changing the start-with-session entry and a global shortcut.
scorvel_test(settings_program_xvfb SOURCES "${CMAKE_CURRENT_LIST_DIR}/settings_program_test.cpp"
  DEPS nlohmann_json::nlohmann_json scorvel_platform_linux Scorvel::x11 Scorvel::xtst LABEL xvfb)
target_compile_definitions(test_settings_program_xvfb PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>")
add_dependencies(test_settings_program_xvfb scorvel)
