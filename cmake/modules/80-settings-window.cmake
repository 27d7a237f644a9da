# The settings window and the processor count it shows.
quill_library(platform_cpu
  SOURCES platform/linux/cpu.cpp)

quill_library(settings_window
  SOURCES settings_window.cpp
  PUBLIC_DEPS quill_gui quill_settings
  DEPS quill_platform_cpu)
quill_test(settings_window SOURCES test_settings_window.cpp DEPS quill_settings_window)
