# From the XTest button press to the first ink in the root window's picture, with the real program.
add_executable(bench_inking_latency "${CMAKE_CURRENT_LIST_DIR}/inking_latency.cpp")
target_link_libraries(bench_inking_latency PRIVATE scorvel_options scorvel_test_support nlohmann_json::nlohmann_json
  Scorvel::x11 Scorvel::xtst)
target_include_directories(bench_inking_latency PRIVATE "${PROJECT_SOURCE_DIR}/tests/integration")
target_compile_definitions(bench_inking_latency PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>")
add_dependencies(bench_inking_latency scorvel)
