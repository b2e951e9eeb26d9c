# The snapshot store as the overlay page's saves and the Snapshots tab use it.
scorvel_bench(snapshot_store SOURCES "${CMAKE_CURRENT_LIST_DIR}/snapshot_store.cpp"
  DEPS scorvel_snapshots scorvel_platform_fake)
