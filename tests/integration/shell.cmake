# The shell on its Linux host: pages, images, transparency, click-through, window styles.
scorvel_test(shell_xvfb SOURCES "${CMAKE_CURRENT_LIST_DIR}/shell_live_test.cpp"
  DEPS scorvel_shell scorvel_platform_linux Scorvel::x11 Scorvel::xtst LABEL xvfb)
