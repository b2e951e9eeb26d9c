# The copy path of a capture: crop, PNG, bitmap and clipboard ownership, then another program's paste.
scorvel_bench(capture_copy SOURCES "${CMAKE_CURRENT_LIST_DIR}/capture_copy.cpp"
  DEPS scorvel_capture scorvel_clipboard scorvel_platform_linux)
