# The overlay driven by its global shortcuts: the real program under the private desktop, keys and
# clicks through XTest, and save_shortcuts answered by the program assembled in the test.
pkg_check_modules(SCORVEL_TEST_XEXT REQUIRED IMPORTED_TARGET xtst xrandr)
scorvel_test(overlay_program_xvfb SOURCES "${CMAKE_CURRENT_LIST_DIR}/overlay_program_test.cpp"
  DEPS nlohmann_json::nlohmann_json scorvel_lib scorvel_platform_linux Scorvel::x11
  PkgConfig::SCORVEL_TEST_XEXT LABEL xvfb)
target_compile_definitions(test_overlay_program_xvfb PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>")
add_dependencies(test_overlay_program_xvfb scorvel)
