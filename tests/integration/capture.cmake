# Region capture from the screenshot shortcut: the real program under the private desktop, keys
# and strokes through XTest, the preview file read back and compared with the screen.
pkg_check_modules(SCORVEL_TEST_XTST REQUIRED IMPORTED_TARGET xtst)
scorvel_test(capture_program_xvfb SOURCES "${CMAKE_CURRENT_LIST_DIR}/capture_program_test.cpp"
  DEPS nlohmann_json::nlohmann_json scorvel_util Scorvel::x11 PkgConfig::SCORVEL_TEST_XTST LABEL xvfb)
target_compile_definitions(test_capture_program_xvfb PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>")
add_dependencies(test_capture_program_xvfb scorvel)
