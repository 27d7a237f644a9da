#pragma once
// Small operations several panels share: the texts that hold one entry a
// line or one a comma, path text comparison and the key that tells whether
// the scan settings changed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scan/drives.hpp"

namespace quill {

struct Settings;

// Appends the line to a list of one entry a line unless some line, trimmed,
// already equals it. A line holding a carriage return or a line feed is
// refused (it would add more than one entry): returns false and changes
// nothing.
bool add_line_once(std::string& list, std::string_view line);

// The comma-separated items, trimmed, without leading "#", empty ones and
// repeats (ignoring ASCII case) left out; the first spelling stays.
std::vector<std::string> split_comma_list(std::string_view text);

// The arguments of a command text: white space outside double quotes
// separates them, the quotes themselves are dropped ("" is an empty one).
std::vector<std::string> split_arguments(std::string_view text);
// The text split_arguments reads back as these arguments: each one that is
// empty or holds white space goes between double quotes.
std::string join_args(const std::vector<std::string>& args);

// Two paths as texts, trailing "/" dropped (not a lone "/"), compared byte
// for byte: letter case counts on this system.
bool same_path_text(std::string_view a, std::string_view b);

// The scan-related members of the settings; the thread count is not one.
struct ScanFilterKey {
    std::string exclude_folders, exclude_files, include_files;
    std::uint64_t min_file_size = 0;
    std::uint32_t max_age_days = 0;
    bool one_file_system = false, skip_hidden = false;
    bool operator==(const ScanFilterKey&) const = default;
};
ScanFilterKey scan_filter_settings(const Settings& settings);

// The drives that are not network mounts, in the order given; the sidebar's
// Drives section lists these, network drives appear under Network & Remote.
std::vector<Drive> local_drives(const std::vector<Drive>& drives);

}  // namespace quill
