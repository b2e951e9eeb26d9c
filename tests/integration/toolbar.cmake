# The floating toolbar and window following in the real program under the private desktop: the
# pinned toolbar on entering drawing, and the overlay kept on an xterm picked by a click.
pkg_check_modules(SCORVEL_TEST_TOOLBAR_X REQUIRED IMPORTED_TARGET xtst)
scorvel_test(toolbar_program_xvfb SOURCES "${CMAKE_CURRENT_LIST_DIR}/toolbar_program_test.cpp"
  DEPS nlohmann_json::nlohmann_json Scorvel::x11 PkgConfig::SCORVEL_TEST_TOOLBAR_X LABEL xvfb)
target_compile_definitions(test_toolbar_program_xvfb PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>")
add_dependencies(test_toolbar_program_xvfb scorvel)
