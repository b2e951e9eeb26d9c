# scripts/run without a display: what its screenshot shows, and its orderly end.
scorvel_test(run_script_xvfb SOURCES "${CMAKE_CURRENT_LIST_DIR}/run_script_test.cpp" DEPS scorvel_util LABEL xvfb)
add_dependencies(test_run_script_xvfb scorvel)
