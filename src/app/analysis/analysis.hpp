#pragma once
// One analysis of a folder: what was scanned (the folder, its tree, the
// settings it was scanned with, when and how long it took) and what follows
// from it (the extension totals and their colours, where its unreadable
// items lie, the folders refreshed into it since). The page holds the
// current one as one value; a replaced one goes whole to the kept list and
// comes back whole from there.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scan/scan.hpp"
#include "settings/settings.hpp"

namespace quill {

struct Analysis {
    // The scanned folder; empty with no analysis.
    std::string root_path;
    // The tree; none with no analysis.
    std::shared_ptr<const ScanNode> tree;
    // The tree's extension totals, largest first.
    std::vector<ExtStat> ext_stats;
    // A copy of the settings it was scanned with, when known.
    std::optional<Settings> scan_settings;
    // How long the scan took, and when it ended (whole Unix seconds).
    float scan_secs = 0;
    std::uint64_t analysed_at = 0;
    // Where each unreadable item lies (the folder that could not be listed,
    // or the scanned folder when the walk could not tell).
    std::vector<std::string> unreadable_at;
    // Why each folder that couldn't be listed couldn't be, by its path.
    std::map<std::string, std::string> unreadable_why;
    // Folders refreshed in place, with the Unix seconds of the refresh.
    std::vector<std::pair<std::string, std::uint64_t>> refreshed;
    // Items the program's own operations changed (and the folders holding
    // them, whose times those changes moved), with the Unix seconds: the
    // tree already shows what those operations did.
    std::vector<std::pair<std::string, std::uint64_t>> own_changes;
    // Each extension's packed colour in the tile style they were given in;
    // installing the analysis gives them (see install_analysis).
    std::map<std::string, std::uint32_t> ext_colours;
    TileStyle ext_colour_style = TileStyle::Modern;

    // How many items couldn't be read.
    std::uint64_t unreadable_count() const { return unreadable_at.size(); }
    // The reason a folder of the tree couldn't be listed, or nullptr.
    const std::string* unreadable_reason(const std::string& path) const {
        auto it = unreadable_why.find(path);
        return it == unreadable_why.end() ? nullptr : &it->second;
    }
};

}  // namespace quill
