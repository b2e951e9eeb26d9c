# The memory of the program with the overlay and three pins open (summed PSS of its processes,
# median of several starts); needs the private desktop to run.
add_executable(bench_pin_footprint "${CMAKE_CURRENT_LIST_DIR}/pin_footprint.cpp")
target_link_libraries(bench_pin_footprint PRIVATE scorvel_options scorvel_test_support scorvel_util
  nlohmann_json::nlohmann_json Scorvel::x11 Scorvel::xtst)
target_include_directories(bench_pin_footprint PRIVATE "${PROJECT_SOURCE_DIR}/tests/integration")
target_compile_definitions(bench_pin_footprint PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>")
add_dependencies(bench_pin_footprint scorvel)

# A capture's Pin action to the pin window on screen (median of 20 runs); needs the private desktop.
add_executable(bench_capture_pin "${CMAKE_CURRENT_LIST_DIR}/capture_pin.cpp")
target_link_libraries(bench_capture_pin PRIVATE scorvel_options Scorvel::x11 Scorvel::xtst)
target_include_directories(bench_capture_pin PRIVATE "${PROJECT_SOURCE_DIR}/tests/integration")
target_compile_definitions(bench_capture_pin PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>")
add_dependencies(bench_capture_pin scorvel)

# Memory over minutes of use: strokes, captures pinned, clipboard pins; PSS at the start and end.
add_executable(bench_memory_soak "${CMAKE_CURRENT_LIST_DIR}/memory_soak.cpp")
target_link_libraries(bench_memory_soak PRIVATE scorvel_options scorvel_util Scorvel::x11 Scorvel::xtst)
target_include_directories(bench_memory_soak PRIVATE "${PROJECT_SOURCE_DIR}/tests/integration")
target_compile_definitions(bench_memory_soak PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>")
add_dependencies(bench_memory_soak scorvel)

# What a large clipboard pin leaves in the program's processes after it closed (PSS per process).
add_executable(bench_clipboard_pin_memory "${CMAKE_CURRENT_LIST_DIR}/clipboard_pin_memory.cpp")
target_link_libraries(bench_clipboard_pin_memory PRIVATE scorvel_options scorvel_util Scorvel::x11 Scorvel::xtst)
target_include_directories(bench_clipboard_pin_memory PRIVATE "${PROJECT_SOURCE_DIR}/tests/integration")
target_compile_definitions(bench_clipboard_pin_memory PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>")
add_dependencies(bench_clipboard_pin_memory scorvel)

# How long a new pin window holds the UI thread, against the same stretch with the program idle
# (median of several pins); needs the private desktop.
add_executable(bench_pin_appearance "${CMAKE_CURRENT_LIST_DIR}/pin_appearance.cpp")
target_link_libraries(bench_pin_appearance PRIVATE scorvel_options scorvel_util Scorvel::x11 Scorvel::xtst)
target_include_directories(bench_pin_appearance PRIVATE "${PROJECT_SOURCE_DIR}/tests/integration")
target_compile_definitions(bench_pin_appearance PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>")
add_dependencies(bench_pin_appearance scorvel)

# How long each zoom step of a pin holds the UI thread, against the same stretch with the program
# idle (median of several steps); needs the private desktop.
add_executable(bench_pin_zoom "${CMAKE_CURRENT_LIST_DIR}/pin_zoom.cpp")
target_link_libraries(bench_pin_zoom PRIVATE scorvel_options scorvel_util Scorvel::x11 Scorvel::xtst)
target_include_directories(bench_pin_zoom PRIVATE "${PROJECT_SOURCE_DIR}/tests/integration")
target_compile_definitions(bench_pin_zoom PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>")
add_dependencies(bench_pin_zoom scorvel)
