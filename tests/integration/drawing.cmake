# Drawing on the screen with the real program: a drag inks the root window's picture, the clear
# shortcut keeps a snapshot, and the test variant (its command channel) restores it after a restart.
scorvel_test(drawing_program_xvfb SOURCES "${CMAKE_CURRENT_LIST_DIR}/drawing_program_test.cpp"
  DEPS nlohmann_json::nlohmann_json Scorvel::x11 Scorvel::xtst LABEL xvfb)
target_compile_definitions(test_drawing_program_xvfb PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>"
  SCORVEL_TEST_PROGRAM="$<TARGET_FILE:scorvel-test>")
add_dependencies(test_drawing_program_xvfb scorvel scorvel-test)
