# The record notation, the settings store file and the Settings record.
quill_library(record
  SOURCES record.cpp
  PUBLIC_DEPS quill_base)
quill_test(record SOURCES test_record.cpp DEPS quill_record)

# Durable writes; shared with the snapshot writer.
if(NOT TARGET quill_platform_file_sync)
  quill_library(platform_file_sync
    SOURCES platform/linux/file_sync.cpp)
endif()

quill_library(store
  SOURCES store.cpp
  PUBLIC_DEPS quill_record quill_base quill_datafolder
  DEPS quill_platform_file_sync)
quill_test(store SOURCES test_store.cpp DEPS quill_store)

quill_library(settings
  SOURCES settings.cpp
  PUBLIC_DEPS quill_record quill_store quill_scan quill_datafolder)
quill_test(settings SOURCES test_settings.cpp DEPS quill_settings)
