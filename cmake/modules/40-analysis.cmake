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
