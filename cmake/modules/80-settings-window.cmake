# The settings window and the processor count it shows.
quill_library(platform_cpu
  SOURCES platform/linux/cpu.cpp)

quill_library(settings_window
  SOURCES settings_window.cpp
  PUBLIC_DEPS quill_gui quill_settings
  DEPS quill_platform_cpu)
quill_test(settings_window SOURCES test_settings_window.cpp DEPS quill_settings_window)

# Screenshots of every tab, drawn by OpenGL under a virtual X display.
add_executable(settings_window_shots ${CMAKE_SOURCE_DIR}/tests/xvfb/settings_window_shots.cpp)
target_include_directories(settings_window_shots PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(settings_window_shots PRIVATE quill_settings_window)
find_program(QUILL_XVFB_RUN xvfb-run)
if(QUILL_XVFB_RUN)
  add_test(NAME settings_window_shots
           COMMAND ${CMAKE_SOURCE_DIR}/tests/xvfb/settings_window_shots.sh
                   $<TARGET_FILE:settings_window_shots> ${CMAKE_BINARY_DIR}/shots/settings_window)
  set_tests_properties(settings_window_shots PROPERTIES TIMEOUT 120 RESOURCE_LOCK xvfb)
endif()
