# The time from the screenshot shortcut to a preview the page can show, with its steps.
pkg_check_modules(SCORVEL_BENCH_CAPTURE_XTST REQUIRED IMPORTED_TARGET xtst)
scorvel_bench(capture_latency SOURCES "${CMAKE_CURRENT_LIST_DIR}/capture_latency.cpp"
  DEPS Scorvel::x11 PkgConfig::SCORVEL_BENCH_CAPTURE_XTST)
target_compile_definitions(bench_capture_latency PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>")
add_dependencies(bench_capture_latency scorvel)

# Key -> capture UI on the screen over a busy screen, side by side with `flameshot gui`.
scorvel_bench(capture_ui SOURCES "${CMAKE_CURRENT_LIST_DIR}/capture_ui.cpp"
  DEPS Scorvel::x11 PkgConfig::SCORVEL_BENCH_CAPTURE_XTST)
target_include_directories(bench_capture_ui PRIVATE "${PROJECT_SOURCE_DIR}/tests/integration")
target_compile_definitions(bench_capture_ui PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>")
add_dependencies(bench_capture_ui scorvel)
