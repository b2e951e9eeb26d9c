# The real program's hand-over and quit times (medians); needs the private desktop to run.
scorvel_program_bench(second_launch SOURCES "${CMAKE_CURRENT_LIST_DIR}/second_launch.cpp"
  DEPS scorvel_test_support nlohmann_json::nlohmann_json)
