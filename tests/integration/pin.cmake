# Pins from the clipboard on the private desktop: an image put on the clipboard with xclip, the pin
# shortcut pressed through XTest, the pin window's pixels read back from the screen.
scorvel_test(pin_program_xvfb SOURCES "${CMAKE_CURRENT_LIST_DIR}/pin_program_test.cpp"
  DEPS nlohmann_json::nlohmann_json scorvel_util Scorvel::x11 Scorvel::xtst LABEL xvfb)
target_compile_definitions(test_pin_program_xvfb PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>")
add_dependencies(test_pin_program_xvfb scorvel)
