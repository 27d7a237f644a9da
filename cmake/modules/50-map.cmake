# The map engine: squarified layout with cushions, map colours, the camera,
# the tile look, tile building with highlight markers and the CPU raster.
# No interface toolkit here, so all of it builds and tests headless.
quill_library(map
  SOURCES treemap.cpp camera.cpp mapcolours.cpp tilelook.cpp cpuraster.cpp tiles.cpp
  DEPS quill_base quill_scan quill_filter quill_pattern quill_categories quill_snapshot TBB::tbb)
quill_test(treemap SOURCES test_treemap.cpp DEPS quill_map quill_synthetic)
quill_test(camera SOURCES test_camera.cpp DEPS quill_map)
quill_test(cpuraster SOURCES test_cpuraster.cpp DEPS quill_map)
quill_test(mapcolours SOURCES test_mapcolours.cpp DEPS quill_map OpenSSL::Crypto)
quill_test(tiles SOURCES test_tiles.cpp DEPS quill_map)

# bench_map: layout, overview tile and CPU raster times on a generated tree
# of a million files, and the tile pool against a thread per build.
quill_bench(map SOURCES map/map_bench.cpp DEPS quill_map quill_synthetic)
