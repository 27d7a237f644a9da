# The scan tree, the local parallel walk and the folder listing it reads.
quill_library(platform_listing
  SOURCES platform/linux/listing.cpp
  PUBLIC_DEPS quill_base TBB::tbb)
quill_library(scan
  SOURCES scan.cpp
  PUBLIC_DEPS quill_base quill_platform_listing TBB::tbb)
quill_test(scan SOURCES test_scan.cpp DEPS quill_scan)
