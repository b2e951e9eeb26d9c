# The overlay's editing tools driven by keys and buttons through XTest on the real program.
pkg_check_modules(SCORVEL_EDITING_XTST REQUIRED IMPORTED_TARGET xtst)
scorvel_test(editing_program_xvfb SOURCES "${CMAKE_CURRENT_LIST_DIR}/editing_program_test.cpp"
  DEPS nlohmann_json::nlohmann_json Scorvel::x11 PkgConfig::SCORVEL_EDITING_XTST LABEL xvfb)
target_compile_definitions(test_editing_program_xvfb PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>")
add_dependencies(test_editing_program_xvfb scorvel)
