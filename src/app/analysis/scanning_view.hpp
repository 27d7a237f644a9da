#pragma once
// What the page shows of a running scan: the progress (compact above the
// live tree, or a centred block), the Cancel control, the live tree's rows;
// and the status bar along the bottom of the page.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/analysis/state.hpp"

namespace quill {

// The numbers of the progress display at one moment.
struct ProgressFigures {
    float fraction = -1;  // below 0: no fraction (the bar animates)
    bool animated = false;
    std::string bar_text;
    std::string counters;
};

ProgressFigures progress_figures(std::uint64_t files, std::uint64_t folders, std::uint64_t bytes,
                                 std::uint64_t unreadable, bool done, std::optional<std::uint64_t> drive_used,
                                 std::chrono::nanoseconds elapsed);

struct LiveRow {
    enum class Kind : std::uint8_t { Folder, File, More } kind = Kind::Folder;
    std::uint16_t depth = 0;
    std::shared_ptr<LiveNode> folder;
    LiveFile file;
    std::uint64_t hidden = 0;
    std::uint64_t parent_size = 0;
};

// Appends the rows of `folder` and of everything open below it: its
// subfolders, then at most 200 of its largest files and a row that counts
// the others.
void live_tree_rows(AnalysisEnv& app, const std::shared_ptr<LiveNode>& folder, std::uint16_t depth, std::uint64_t parent_size,
                    bool keep_order, std::vector<LiveRow>& rows);

// The progress of a running scan: compact (the heading row with its
// Cancel control, left out when `heading` is false, then the bar and the
// counters) or as a centred block. Writes nothing but the cancel flag.
void scan_progress_view(const RunningScan& job, bool compact, bool heading = true);

// The central view while a scan runs.
void scanning_view(AnalysisEnv& app);

// The status bar's row; `rescan` tells whether Rescan was clicked. `hover`
// is the description of the entry under the pointer in this frame: when
// there is one and no scan runs, it takes the place of the totals, their
// warnings and the selected path.
void status_bar(AnalysisEnv& app, bool& rescan, const std::optional<std::string>& hover);

// The totals line of the current analysis.
std::string totals_line(const std::string& root, std::uint64_t bytes, std::uint64_t files, float secs);

}  // namespace quill
