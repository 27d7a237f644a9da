#pragma once
// What a new scan obeys, taken from the applied settings when it starts.
#include <cstdint>

#include "scan/scan.hpp"
#include "settings/settings.hpp"

namespace quill {

// The options of a new scan from the applied settings: the three list
// fields split into lines, each trimmed of white space (folders also of
// trailing "/"), empty lines dropped; folders are compared exactly, case
// kept. `all_fs` (the command line's "--all-fs") does not change
// one_file_system. `now` is the current UTC time in Unix seconds.
ScanOptions scan_options_from_settings(const Settings& settings, bool all_fs, std::int64_t now);
ScanOptions scan_options_from_settings(const Settings& settings, bool all_fs);

}  // namespace quill
