#pragma once
// Durable writes: asks the system to put what was written to an open file
// on the disk before the caller renames it over an older file.
#include <cstdio>
#include <system_error>

namespace quill::platform {

// Flushes the stream's buffer and then the system's cache of the file to
// the device. Returns the system's error, or an empty code on success.
std::error_code sync_file(std::FILE* file);

}  // namespace quill::platform
