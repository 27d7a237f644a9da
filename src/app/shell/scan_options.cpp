#include "app/shell/scan_options.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "base/utf8.hpp"

namespace quill {
namespace {

// The lines of a list field, each trimmed of white space, empty ones dropped.
std::vector<std::string> list_lines(std::string_view text, bool folders) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trim_unicode(text.substr(start, end - start));
        if (folders)
            while (line.size() > 1 && line.back() == '/') line.remove_suffix(1);
        if (!line.empty()) out.emplace_back(line);
        start = end + 1;
    }
    return out;
}

}  // namespace

ScanOptions scan_options_from_settings(const Settings& settings, bool all_fs, std::int64_t now) {
    ScanOptions options;
    options.exclude_folders = list_lines(settings.exclude_folders, true);
    options.exclude_files = list_lines(settings.exclude_files, false);
    options.include_files = list_lines(settings.include_files, false);
    options.min_size = settings.min_file_size;
    options.age_cutoff =
        settings.max_age_days == 0 ? 0 : now - static_cast<std::int64_t>(settings.max_age_days) * 86'400;
    // The walk bounds what it obeys; the count is handed on as set.
    options.threads = static_cast<std::uint32_t>(std::min<std::uint64_t>(settings.threads, UINT32_MAX));
    // "--all-fs" lets a scan cross into other mounted file systems whatever
    // the setting says.
    options.one_file_system = settings.one_file_system && !all_fs;
    options.skip_hidden = settings.skip_hidden;
    return options;
}

ScanOptions scan_options_from_settings(const Settings& settings, bool all_fs) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return scan_options_from_settings(settings, all_fs, static_cast<std::int64_t>(now));
}

}  // namespace quill
