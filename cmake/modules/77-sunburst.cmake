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

# The application draws the sunburst in its map panel and the toolbar in
# the Storage Analysis scan bar.
target_link_libraries(quill_app PUBLIC quill_sunburst quill_map_toolbar)

# Screenshots of the sunburst with the toolbar, drawn by OpenGL under a
# virtual X display.
add_executable(sunburst_shots ${CMAKE_SOURCE_DIR}/tests/xvfb/sunburst_shots.cpp)
target_include_directories(sunburst_shots PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(sunburst_shots PRIVATE quill_sunburst quill_map_toolbar quill_synthetic)
find_program(QUILL_XVFB_RUN xvfb-run)
if(QUILL_XVFB_RUN)
  add_test(NAME sunburst_shots
           COMMAND ${CMAKE_SOURCE_DIR}/tests/xvfb/sunburst_shots.sh
                   $<TARGET_FILE:sunburst_shots> ${CMAKE_BINARY_DIR}/shots/sunburst)
  set_tests_properties(sunburst_shots PROPERTIES TIMEOUT 120 RESOURCE_LOCK xvfb)
endif()
