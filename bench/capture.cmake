# The time from the screenshot shortcut to a preview the page can show, with its steps.
pkg_check_modules(SCORVEL_BENCH_CAPTURE_XTST REQUIRED IMPORTED_TARGET xtst)
scorvel_bench(capture_latency SOURCES "${CMAKE_CURRENT_LIST_DIR}/capture_latency.cpp"
  DEPS Scorvel::x11 PkgConfig::SCORVEL_BENCH_CAPTURE_XTST)
target_compile_definitions(bench_capture_latency PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>")
add_dependencies(bench_capture_latency scorvel)

# Key -> capture layer on the screen over a busy screen, beside its floor (a bare web view window
# that grabs the screen, paints it beneath its page and maps on a key) and `flameshot gui`.
add_executable(bench_capture_floor "${CMAKE_CURRENT_LIST_DIR}/capture_floor.cpp")
target_link_libraries(bench_capture_floor PRIVATE Scorvel::gtk Scorvel::webkit Scorvel::x11 Scorvel::xcb)
target_include_directories(bench_capture_floor PRIVATE "${CMAKE_CURRENT_LIST_DIR}")
scorvel_bench(capture_ui SOURCES "${CMAKE_CURRENT_LIST_DIR}/capture_ui.cpp"
  DEPS Scorvel::x11 PkgConfig::SCORVEL_BENCH_CAPTURE_XTST)
target_include_directories(bench_capture_ui PRIVATE "${PROJECT_SOURCE_DIR}/tests/integration")
target_compile_definitions(bench_capture_ui PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>")
target_compile_definitions(bench_capture_ui PRIVATE CAPTURE_FLOOR="$<TARGET_FILE:bench_capture_floor>")
add_dependencies(bench_capture_ui scorvel bench_capture_floor)
