# From the XTest button press to ink in the root window's picture, with the real program, beside
# its floor (a bare transparent web view drawing a dot in its next animation frame) in one run.
add_executable(bench_inking_floor "${CMAKE_CURRENT_LIST_DIR}/inking_floor.cpp")
target_link_libraries(bench_inking_floor PRIVATE Scorvel::gtk Scorvel::webkit)
target_include_directories(bench_inking_floor PRIVATE "${CMAKE_CURRENT_LIST_DIR}")

scorvel_program_bench(inking_latency SOURCES "${CMAKE_CURRENT_LIST_DIR}/inking_latency.cpp"
  DEPS scorvel_test_support nlohmann_json::nlohmann_json Scorvel::x11 Scorvel::xtst)
target_compile_definitions(bench_inking_latency PRIVATE INKING_FLOOR="$<TARGET_FILE:bench_inking_floor>")
add_dependencies(bench_inking_latency bench_inking_floor)
