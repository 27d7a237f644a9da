# The program entry: formatting helpers, data folder, crash report, command
# line and console report, and the quillaton program itself.
quill_library(format
  SOURCES format.cpp
  PUBLIC_DEPS quill_base)
quill_test(format SOURCES test_format.cpp DEPS quill_format)

quill_library(platform_folders
  SOURCES platform/linux/folders.cpp)

quill_library(datafolder
  SOURCES datafolder.cpp
  PUBLIC_DEPS quill_base quill_platform_folders)
quill_test(datafolder SOURCES test_datafolder.cpp DEPS quill_datafolder)

# The only place SDL is linked outside the window: the crash message box.
pkg_check_modules(QUILL_MSGBOX_SDL2 REQUIRED IMPORTED_TARGET sdl2)
quill_library(platform_msgbox
  SOURCES platform/linux/msgbox.cpp
  DEPS PkgConfig::QUILL_MSGBOX_SDL2)
quill_library(platform_crash
  SOURCES platform/linux/crash.cpp)

quill_library(crash
  SOURCES crash.cpp
  PUBLIC_DEPS quill_base quill_datafolder
  DEPS quill_platform_crash quill_platform_msgbox)
target_compile_definitions(quill_crash PRIVATE QUILL_VERSION="${PROJECT_VERSION}")
quill_test(crash SOURCES test_crash.cpp DEPS quill_crash)
# Function names in the call traces of crash reports.
target_link_options(test_crash PRIVATE -rdynamic)

# The console report needs the scan and the snapshot writer.
if(TARGET quill_scan AND TARGET quill_snapshot)
  quill_library(platform_console
    SOURCES platform/linux/console.cpp)
  quill_library(cli
    SOURCES cli.cpp
    PUBLIC_DEPS quill_scan quill_format
    DEPS quill_snapshot quill_platform_console)

  add_executable(quillaton ${CMAKE_SOURCE_DIR}/src/main.cpp)
  target_include_directories(quillaton PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_options(quillaton PRIVATE -rdynamic)
  if(TARGET quill_window)
    target_link_libraries(quillaton PRIVATE quill_window)
  else()
    target_sources(quillaton PRIVATE ${CMAKE_SOURCE_DIR}/src/window_stub.cpp)
  endif()
  target_link_libraries(quillaton PRIVATE quill_cli quill_crash quill_datafolder)

  quill_test(cli SOURCES test_cli.cpp DEPS quill_cli quill_snapshot)
  add_dependencies(test_cli quillaton)
  if(NOT TARGET quill_window)
    target_compile_definitions(test_cli PRIVATE QUILL_WINDOW_STUB=1)
  endif()
endif()
