# The overlay page's messages and chrome on the real screen: toast and page bar placement, the
# toast's exit, the X server's tool cursor and Ctrl+C's copy without chrome (scorvel-test's channel
# opens the page bar as the toolbar does).
scorvel_test(overlay_messages_program_xvfb SOURCES "${CMAKE_CURRENT_LIST_DIR}/overlay_messages_program_test.cpp"
  DEPS nlohmann_json::nlohmann_json scorvel_util Scorvel::x11 Scorvel::xtst LABEL xvfb)
target_compile_definitions(test_overlay_messages_program_xvfb PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>"
  SCORVEL_TEST_PROGRAM="$<TARGET_FILE:scorvel-test>")
add_dependencies(test_overlay_messages_program_xvfb scorvel scorvel-test)
