# The clipboard writer in the real program: a pin copied with Ctrl+C, read back by xclip.
scorvel_test(clipboard_program_xvfb SOURCES "${CMAKE_CURRENT_LIST_DIR}/clipboard_program_test.cpp"
  DEPS nlohmann_json::nlohmann_json scorvel_util Scorvel::x11 Scorvel::xtst LABEL xvfb)
target_compile_definitions(test_clipboard_program_xvfb PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>")
add_dependencies(test_clipboard_program_xvfb scorvel)
