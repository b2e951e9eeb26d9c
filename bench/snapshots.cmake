# The snapshot store as the overlay page's saves and the Snapshots tab use it.
scorvel_bench(snapshot_store SOURCES "${CMAKE_CURRENT_LIST_DIR}/snapshot_store.cpp"
  DEPS scorvel_snapshots scorvel_platform_fake)

# How long a drawing of 10,000 strokes holds the real program's UI thread as it is restored,
# cleared, restored from its snapshot, left and kept by the quit (the test variant's channel
# restores and reads the drawings).
scorvel_program_bench(large_drawing_hold SOURCES "${CMAKE_CURRENT_LIST_DIR}/large_drawing_hold.cpp"
  DEPS scorvel_test_support nlohmann_json::nlohmann_json Scorvel::x11 Scorvel::xtst)
target_compile_definitions(bench_large_drawing_hold PRIVATE SCORVEL_TEST_PROGRAM="$<TARGET_FILE:scorvel-test>")
add_dependencies(bench_large_drawing_hold scorvel-test)
