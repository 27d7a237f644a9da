#pragma once
// Durable writes: asks the system to put what was written to an open file
// on the disk before the caller renames it over an older file, and the
// folder's names after the rename.
#include <cstdio>
#include <string>
#include <system_error>

namespace quill::platform {

// Flushes the stream's buffer and then the system's cache of the file to
// the device. Returns the system's error, or an empty code on success.
std::error_code sync_file(std::FILE* file);
// The same for an open descriptor, whose writes have no buffer of ours.
std::error_code sync_descriptor(int fd);
// Flushes a folder's entries, so that a name just given in it (a rename
// into place) is on the disk too.
std::error_code sync_folder(const std::string& folder);

}  // namespace quill::platform
