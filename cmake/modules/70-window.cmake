# The window framework (SDL2 + OpenGL + Dear ImGui), the application shell
# and the window course of the program.
pkg_check_modules(QUILL_GUI REQUIRED IMPORTED_TARGET imgui sdl2 epoxy freetype2 fontconfig)

quill_library(gui
  SOURCES gui/input.cpp gui/fonts.cpp gui/panels.cpp gui/shell.cpp gui/harness.cpp
          gui/store_hook.cpp gui/window.cpp
  PUBLIC_DEPS quill_base PkgConfig::QUILL_GUI)

quill_test(gui_frame SOURCES test_gui_frame.cpp DEPS quill_gui)
