# The Storage Analysis page: the scan's life from start to installed
# analysis, the scan bar, drive list and start page, the scanning view and
# status bar, the side panel's frame, the tree row painter and the
# scan-tree helpers; and the system's folder chooser.
quill_library(platform_folder_dialog
  SOURCES platform/linux/folder_dialog.cpp
  PUBLIC_DEPS quill_base)

quill_library(analysis_page
  SOURCES app/analysis/state.cpp app/analysis/lifecycle.cpp app/analysis/tree_row.cpp
          app/analysis/scanning_view.cpp app/analysis/tree_helpers.cpp app/analysis/page.cpp
  PUBLIC_DEPS quill_app quill_scanjob quill_drives quill_map quill_dupes quill_kept quill_platform_folder_dialog)

quill_test(analysis_page SOURCES test_analysis_page.cpp DEPS quill_analysis_page quill_synthetic)

# Pictures of the page and frame times during a scan, drawn by OpenGL under
# a virtual X display.
add_executable(analysis_shots ${CMAKE_SOURCE_DIR}/tests/xvfb/analysis_shots.cpp)
target_include_directories(analysis_shots PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(analysis_shots PRIVATE quill_analysis_page)
find_program(QUILL_XVFB_RUN xvfb-run)
if(QUILL_XVFB_RUN)
  add_test(NAME analysis_shots
           COMMAND ${CMAKE_SOURCE_DIR}/tests/xvfb/analysis_shots.sh
                   $<TARGET_FILE:analysis_shots> ${CMAKE_BINARY_DIR}/shots/analysis)
  set_tests_properties(analysis_shots PROPERTIES TIMEOUT 120 RESOURCE_LOCK xvfb)
  # The real program started on a folder: its window while scanning and after.
  add_test(NAME analysis_window
           COMMAND ${CMAKE_SOURCE_DIR}/tests/xvfb/analysis_window.sh
                   $<TARGET_FILE:quillaton> ${CMAKE_BINARY_DIR}/shots/analysis /usr 0.6 6)
  set_tests_properties(analysis_window PROPERTIES TIMEOUT 120 RESOURCE_LOCK xvfb)
endif()
