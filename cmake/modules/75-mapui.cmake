# The map on screen: the OpenGL tile renderer, the map view with its frame
# update, navigation and history, the CPU tile textures and the treemap
# widget.
pkg_check_modules(QUILL_MAPUI_GL REQUIRED IMPORTED_TARGET epoxy egl)

quill_library(tilegpu
  SOURCES tilegpu.cpp
  PUBLIC_DEPS quill_map PkgConfig::QUILL_MAPUI_GL)

quill_library(mapview
  SOURCES mapview.cpp
  PUBLIC_DEPS quill_tilegpu quill_gui)

quill_test(tilegpu SOURCES test_tilegpu.cpp DEPS quill_treemap_widget quill_synthetic)
quill_test(mapview SOURCES test_mapview.cpp DEPS quill_mapview quill_synthetic)

quill_library(treemap_widget
  SOURCES app/treemap_widget.cpp app/cpu_map_texture.cpp
  PUBLIC_DEPS quill_mapview quill_format)

quill_test(treemap_widget SOURCES test_treemap_widget.cpp DEPS quill_treemap_widget quill_synthetic)

# bench_mapui: the map in a real window (run by tests/xvfb/map_bench.sh).
quill_bench(mapui SOURCES map/mapui_bench.cpp DEPS quill_treemap_widget quill_synthetic)

# The application shell draws the map: the widget on App and the map panel
# are compiled into it.
target_sources(quill_app PRIVATE ${CMAKE_SOURCE_DIR}/src/app/treemap_widget_app.cpp)
target_link_libraries(quill_app PUBLIC quill_treemap_widget)

# The real program on a generated tree under a virtual display: screenshots
# of both looks and of the CPU renderer.
find_program(QUILL_MAPUI_XVFB xvfb-run)
if(QUILL_MAPUI_XVFB)
  add_test(NAME map_shots
           COMMAND ${CMAKE_SOURCE_DIR}/tests/xvfb/map_shots.sh $<TARGET_FILE:quillaton> ${CMAKE_BINARY_DIR}/shots/map 200000)
  set_tests_properties(map_shots PROPERTIES TIMEOUT 180 SKIP_RETURN_CODE 77 RESOURCE_LOCK xvfb)
endif()
