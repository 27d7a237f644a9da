# The analysis engine: name patterns, file categories, filtered trees, the
# scan job and the server walk it uses.
quill_library(pattern
  SOURCES pattern.cpp
  DEPS quill_base)
quill_test(pattern SOURCES test_pattern.cpp DEPS quill_pattern)

quill_library(categories
  SOURCES categories.cpp
  DEPS quill_base quill_scan)
quill_test(categories SOURCES test_categories.cpp DEPS quill_categories)

quill_library(filter
  SOURCES filter.cpp
  DEPS quill_pattern quill_categories quill_scan TBB::tbb)
quill_test(filter SOURCES test_filter.cpp DEPS quill_filter)

# What the scanner needs of a server: addresses, listing records, the walk.
quill_library(remote_walk
  SOURCES fsys/remote/walk.cpp
  DEPS quill_base)

quill_library(scanjob
  SOURCES scanjob.cpp
  DEPS quill_scan quill_remote_walk quill_base)
quill_test(scanjob SOURCES test_scanjob.cpp DEPS quill_scanjob)

# Timing of the Highlight and Show-matches-only passes over a large tree.
quill_bench(analysis_filters SOURCES analysis/filters.cpp DEPS quill_filter)
