# Start-up: exec to the overlay's first page script, beside a bare GTK window with one web view.
add_executable(bench_startup "${CMAKE_CURRENT_LIST_DIR}/startup.cpp")
target_link_libraries(bench_startup PRIVATE scorvel_options Scorvel::gtk Scorvel::webkit)
target_compile_definitions(bench_startup PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>")
add_dependencies(bench_startup scorvel)
