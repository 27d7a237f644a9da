# Snapshot files and the comparison of a scan with a saved one.

# Durable writes (flush to the disk before a rename); also used by the
# settings store.
quill_library(platform_file_sync
  SOURCES platform/linux/file_sync.cpp)

quill_library(snapshot
  SOURCES snapshot.cpp
  DEPS quill_scan quill_base quill_platform_file_sync)
quill_test(snapshot SOURCES test_snapshot.cpp DEPS quill_snapshot)
