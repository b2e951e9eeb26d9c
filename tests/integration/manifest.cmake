# The embedded pages in real web views on the shell's Linux host.
scorvel_test(manifest_xvfb SOURCES "${CMAKE_CURRENT_LIST_DIR}/manifest_pages_test.cpp"
  DEPS scorvel_manifest scorvel_shell scorvel_platform_linux LABEL xvfb)
