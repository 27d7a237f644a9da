# The window framework (SDL2 + OpenGL + Dear ImGui), the application shell
# and the window course of the program.
pkg_check_modules(QUILL_GUI REQUIRED IMPORTED_TARGET imgui sdl2 epoxy freetype2 fontconfig gl)

quill_library(gui
  SOURCES gui/input.cpp gui/fonts.cpp gui/panels.cpp gui/shell.cpp gui/harness.cpp
          gui/store_hook.cpp gui/sdl_input.cpp gui/window.cpp
  PUBLIC_DEPS quill_base quill_store PkgConfig::QUILL_GUI)

quill_library(platform_admin
  SOURCES platform/linux/admin.cpp platform/linux/appearance.cpp
  PUBLIC_DEPS quill_base quill_platform_folders)

quill_library(app
  SOURCES app.cpp app/placeholders.cpp app/theme.cpp app/widgets.cpp app/help.cpp app/toolbar.cpp
          app/admin_windows.cpp app/update.cpp app/navigation.cpp
  PUBLIC_DEPS quill_gui quill_settings quill_store quill_scan quill_format quill_platform_admin
              quill_synthetic quill_filter quill_settings_window quill_tilegpu)
# The Storage Analysis page (78-analysis-page.cmake), which builds on quill_app.
target_link_libraries(quill_app PUBLIC quill_analysis_page)

# The window course that the program's entry calls.
quill_library(window
  SOURCES app/window_course.cpp
  PUBLIC_DEPS quill_app quill_cli)

quill_test(gui_frame SOURCES test_gui_frame.cpp DEPS quill_gui)
quill_test(gui_input SOURCES test_gui_input.cpp DEPS quill_gui)
quill_test(app_shell SOURCES test_app_shell.cpp DEPS quill_app)
quill_test(app_admin SOURCES test_app_admin.cpp DEPS quill_app)
quill_test(app_window SOURCES test_app_window.cpp DEPS quill_window)
quill_test(app_widgets SOURCES test_app_widgets.cpp DEPS quill_app)

# The real window under Xvfb: title, size, minimum size, idle CPU, a
# screenshot for review, a clean close with the store written.
add_test(NAME window_smoke
  COMMAND ${CMAKE_SOURCE_DIR}/tests/xvfb/smoke.sh ${CMAKE_BINARY_DIR}/quillaton ${CMAKE_BINARY_DIR}/smoke)
set_tests_properties(window_smoke PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 RESOURCE_LOCK xvfb)
