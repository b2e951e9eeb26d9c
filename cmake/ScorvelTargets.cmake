# Helpers that give every target of the project the same flags, include roots and test wiring.

add_library(scorvel_options INTERFACE)
target_include_directories(scorvel_options INTERFACE "${PROJECT_SOURCE_DIR}/src")
target_compile_options(scorvel_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wno-missing-field-initializers)
target_compile_definitions(scorvel_options INTERFACE SCORVEL_VERSION="${PROJECT_VERSION}")
if(SCORVEL_SANITIZE STREQUAL "address")
  target_compile_options(scorvel_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer)
  target_link_options(scorvel_options INTERFACE -fsanitize=address,undefined)
elseif(SCORVEL_SANITIZE STREQUAL "thread")
  target_compile_options(scorvel_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(scorvel_options INTERFACE -fsanitize=thread)
elseif(NOT SCORVEL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "SCORVEL_SANITIZE must be '', 'address' or 'thread'")
endif()

# scorvel_library(<name> SOURCES ... [DEPS ...]): static library scorvel_<name>.
function(scorvel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(scorvel_${name} STATIC ${ARG_SOURCES})
  target_link_libraries(scorvel_${name} PUBLIC scorvel_options ${ARG_DEPS})
endfunction()

# scorvel_test(<name> SOURCES ... [DEPS ...] [LABEL unit|xvfb]): a GoogleTest executable whose
# cases become CTest tests carrying the label. An xvfb test fails when the private desktop (X
# server, window manager, compositor) is not there.
function(scorvel_test name)
  cmake_parse_arguments(ARG "" "LABEL" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  add_executable(test_${name} ${ARG_SOURCES})
  target_link_libraries(test_${name} PRIVATE scorvel_options scorvel_test_support ${ARG_DEPS}
    GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE
    SCORVEL_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}" SCORVEL_TEST_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(ARG_LABEL STREQUAL "xvfb")
    target_link_libraries(test_${name} PRIVATE scorvel_test_private_desktop)
  endif()
  # One environment entry only: a second would be split off as a property name.
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "SCORVEL_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# scorvel_bench(<name> SOURCES ... [DEPS ...]): a Google Benchmark executable (not run by CTest).
function(scorvel_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_link_libraries(bench_${name} PRIVATE scorvel_options ${ARG_DEPS} benchmark::benchmark)
endfunction()

# A benchmark that starts the real program (SCORVEL_PROGRAM) and drives it with the tests' X and
# program helpers.
function(scorvel_program_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_link_libraries(bench_${name} PRIVATE scorvel_options ${ARG_DEPS})
  target_include_directories(bench_${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests/integration")
  target_compile_definitions(bench_${name} PRIVATE SCORVEL_PROGRAM="$<TARGET_FILE:scorvel>")
  add_dependencies(bench_${name} scorvel)
endfunction()
