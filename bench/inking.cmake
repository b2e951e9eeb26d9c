# From the XTest button press, and from each motion of a drag, to ink in the root window's picture,
# with the real program, beside its floor (a bare transparent web view drawing in its press and
# move handlers) in one run.
add_executable(bench_inking_floor "${CMAKE_CURRENT_LIST_DIR}/inking_floor.cpp"
  "${PROJECT_SOURCE_DIR}/src/platform/linux/clearable_view.cpp")
target_link_libraries(bench_inking_floor PRIVATE Scorvel::gtk Scorvel::webkit)
target_include_directories(bench_inking_floor PRIVATE "${CMAKE_CURRENT_LIST_DIR}" "${PROJECT_SOURCE_DIR}/src")

scorvel_program_bench(inking_latency SOURCES "${CMAKE_CURRENT_LIST_DIR}/inking_latency.cpp"
  DEPS scorvel_test_support nlohmann_json::nlohmann_json Scorvel::x11 Scorvel::xtst)
target_compile_definitions(bench_inking_latency PRIVATE INKING_FLOOR="$<TARGET_FILE:bench_inking_floor>")
add_dependencies(bench_inking_latency bench_inking_floor)

# From each motion of a running drag (20 motions of 15 px, one every 25 ms) to its ink in the root
# window's picture, the first motion apart, with the real program beside the same floor in one run.
scorvel_program_bench(inking_drag SOURCES "${CMAKE_CURRENT_LIST_DIR}/inking_drag.cpp"
  DEPS scorvel_test_support nlohmann_json::nlohmann_json Scorvel::x11 Scorvel::xtst)
target_compile_definitions(bench_inking_drag PRIVATE INKING_FLOOR="$<TARGET_FILE:bench_inking_floor>")
add_dependencies(bench_inking_drag bench_inking_floor)

# From Ctrl+Z, Ctrl+Y and Ctrl+Shift+C to the red stroke gone from (or back on) the root window's
# picture, over 0, 5,000 and 10,000 strokes, beside the floor's keys in one run.
scorvel_program_bench(inking_keys SOURCES "${CMAKE_CURRENT_LIST_DIR}/inking_keys.cpp"
  DEPS scorvel_test_support nlohmann_json::nlohmann_json Scorvel::x11 Scorvel::xtst)
target_compile_definitions(bench_inking_keys PRIVATE SCORVEL_TEST_PROGRAM="$<TARGET_FILE:scorvel-test>"
  INKING_FLOOR="$<TARGET_FILE:bench_inking_floor>")
add_dependencies(bench_inking_keys scorvel-test bench_inking_floor)
