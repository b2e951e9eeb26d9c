# The shell's footprint: PSS with 1, 2 and 4 windows, and the time to the first page script.
scorvel_bench(shell_footprint SOURCES "${CMAKE_CURRENT_LIST_DIR}/shell_footprint.cpp"
  DEPS scorvel_shell scorvel_platform_linux)
target_compile_definitions(bench_shell_footprint PRIVATE SCORVEL_SOURCE_ROOT="${PROJECT_SOURCE_DIR}")
