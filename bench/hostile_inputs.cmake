# What hostile inputs cost: an oversized ink message, a large or growing file behind the image
# scheme, a killed snapshot save.
scorvel_bench(hostile_inputs SOURCES "${CMAKE_CURRENT_LIST_DIR}/hostile_inputs.cpp"
  DEPS scorvel_capture scorvel_snapshots scorvel_platform_linux scorvel_platform_fake)
