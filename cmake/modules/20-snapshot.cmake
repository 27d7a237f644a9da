# Snapshot files and the comparison of a scan with a saved one.
quill_library(snapshot
  SOURCES snapshot.cpp platform/linux/file_sync.cpp
  DEPS quill_scan quill_base)
quill_test(snapshot SOURCES test_snapshot.cpp DEPS quill_snapshot)
