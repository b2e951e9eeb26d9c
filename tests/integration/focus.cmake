# Where the keys go while the real program draws: Esc held as a hand holds it at several delays
# after the toggle, and a real xterm below the overlay that must receive nothing.
scorvel_test(focus_program_xvfb SOURCES "${CMAKE_CURRENT_LIST_DIR}/focus_program_test.cpp"
  DEPS nlohmann_json::nlohmann_json scorvel_util Scorvel::x11 Scorvel::xtst LABEL xvfb)
target_compile_definitions(test_focus_program_xvfb PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>")
add_dependencies(test_focus_program_xvfb scorvel)
