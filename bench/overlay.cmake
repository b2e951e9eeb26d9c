# The time from the toggle-drawing shortcut to an overlay that is shown, on top and whose page has
# handled the mode change.
pkg_check_modules(SCORVEL_BENCH_XTST REQUIRED IMPORTED_TARGET xtst)
scorvel_bench(overlay_latency SOURCES "${CMAKE_CURRENT_LIST_DIR}/overlay_latency.cpp"
  DEPS Scorvel::x11 PkgConfig::SCORVEL_BENCH_XTST)
target_compile_definitions(bench_overlay_latency PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>")
add_dependencies(bench_overlay_latency scorvel)
