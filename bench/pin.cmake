# The memory of the program with the overlay and three pins open (summed PSS of its processes,
# median of several starts); needs the private desktop to run.
scorvel_program_bench(pin_footprint SOURCES "${CMAKE_CURRENT_LIST_DIR}/pin_footprint.cpp"
  DEPS scorvel_test_support scorvel_util nlohmann_json::nlohmann_json Scorvel::x11 Scorvel::xtst)

# A capture's Pin action to the pin window on screen (median of 20 runs); needs the private desktop.
scorvel_program_bench(capture_pin SOURCES "${CMAKE_CURRENT_LIST_DIR}/capture_pin.cpp" DEPS Scorvel::x11 Scorvel::xtst)

# Memory over minutes of use: strokes, captures pinned, clipboard pins; PSS at the start and end.
scorvel_program_bench(memory_soak SOURCES "${CMAKE_CURRENT_LIST_DIR}/memory_soak.cpp"
  DEPS scorvel_util Scorvel::x11 Scorvel::xtst)

# What a large clipboard pin leaves in the program's processes after it closed (PSS per process).
scorvel_program_bench(clipboard_pin_memory SOURCES "${CMAKE_CURRENT_LIST_DIR}/clipboard_pin_memory.cpp"
  DEPS scorvel_util Scorvel::x11 Scorvel::xtst)

# How long a new pin window holds the UI thread, beside its floor (a bare web view window of the
# pin's size showing the same image) in one run (median of several pins); needs the private desktop.
add_executable(bench_pin_floor "${CMAKE_CURRENT_LIST_DIR}/pin_floor.cpp")
target_link_libraries(bench_pin_floor PRIVATE Scorvel::gtk Scorvel::webkit)
target_include_directories(bench_pin_floor PRIVATE "${CMAKE_CURRENT_LIST_DIR}")

scorvel_program_bench(pin_appearance SOURCES "${CMAKE_CURRENT_LIST_DIR}/pin_appearance.cpp"
  DEPS scorvel_util Scorvel::x11 Scorvel::xtst)
target_compile_definitions(bench_pin_appearance PRIVATE PIN_FLOOR="$<TARGET_FILE:bench_pin_floor>")
add_dependencies(bench_pin_appearance bench_pin_floor)

# How long each zoom step of a pin holds the UI thread, against the same stretch with the program
# idle (median of several steps); needs the private desktop.
scorvel_program_bench(pin_zoom SOURCES "${CMAKE_CURRENT_LIST_DIR}/pin_zoom.cpp"
  DEPS scorvel_util Scorvel::x11 Scorvel::xtst)
