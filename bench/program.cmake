# The real program's hand-over and quit times (medians); needs the private desktop to run.
add_executable(bench_second_launch "${CMAKE_CURRENT_LIST_DIR}/second_launch.cpp")
target_link_libraries(bench_second_launch PRIVATE scorvel_options scorvel_test_support nlohmann_json::nlohmann_json)
target_include_directories(bench_second_launch PRIVATE "${PROJECT_SOURCE_DIR}/tests/integration")
target_compile_definitions(bench_second_launch PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>")
add_dependencies(bench_second_launch scorvel)
