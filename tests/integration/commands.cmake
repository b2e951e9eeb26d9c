# The program assembled by run() on the Linux backend: its overlay page calls commands through
# the dispatcher.
scorvel_test(commands_xvfb SOURCES "${CMAKE_CURRENT_LIST_DIR}/commands_live_test.cpp"
  DEPS scorvel_lib scorvel_platform_linux LABEL xvfb)
