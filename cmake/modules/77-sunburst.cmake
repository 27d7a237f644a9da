# The sunburst, the map toolbar with the map style selector, and the kept
# analyses of quick return. The kept list is engine-level (no toolkit).
quill_library(kept
  SOURCES kept.cpp
  PUBLIC_DEPS quill_base quill_scan)
quill_test(kept SOURCES test_kept.cpp DEPS quill_kept)

quill_library(sunburst
  SOURCES app/sunburst.cpp
  PUBLIC_DEPS quill_gui quill_map quill_filter quill_format)
quill_test(sunburst SOURCES test_sunburst.cpp DEPS quill_sunburst)

quill_library(map_toolbar
  SOURCES app/map_toolbar.cpp
  PUBLIC_DEPS quill_mapview quill_gui)
quill_test(map_toolbar SOURCES test_map_toolbar.cpp DEPS quill_map_toolbar)
