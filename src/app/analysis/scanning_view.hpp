#pragma once
// What the page shows of a running scan: the progress (compact above the
// live tree, or a centred block), the Cancel control, the live tree's rows;
// and the status bar along the bottom of the page.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/analysis/state.hpp"
#include "app/analysis/tree_row.hpp"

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

// Draws the progress of the running scan. Writes nothing but the cancel flag.
void scan_progress_view(App& app, const RunningScan& job, bool compact);

// "Cancelling…" once the flag is set, else a "Cancel" button that sets it.
void cancel_control(std::atomic<bool>& cancel);

// Two texts on one line: a label, then the second text after it.
void progress_line(const std::string& first, const std::string& second);
// "Scanning {}" with the Cancel control at the right end of the row.
void scanning_path_row(const RunningScan& job);

struct LiveRow {
    enum class Kind : std::uint8_t { Folder, File, More } kind = Kind::Folder;
    std::uint16_t depth = 0;
    std::shared_ptr<LiveNode> folder;
    LiveFile file;
    std::uint64_t hidden = 0;
    std::uint64_t parent_size = 0;
};

inline constexpr std::size_t kLiveFilesShown = 200;

// Appends the rows of `folder` and of everything open below it.
void live_tree_rows(App& app, const std::shared_ptr<LiveNode>& folder, std::uint16_t depth, std::uint64_t parent_size,
                    bool keep_order, std::vector<LiveRow>& rows);

// Draws rows first..last-1; a clicked folder row's node goes to `clicked`.
void paint_live_rows(const std::vector<LiveRow>& rows, std::size_t first, std::size_t last, App& app,
                     LiveKey& clicked);

// The central view while a scan runs.
void scanning_view(App& app);

// The status bar's row; `rescan` tells whether Rescan was clicked.
void status_bar(App& app, bool& rescan);

// The totals line of the current analysis.
std::string totals_line(const std::string& root, std::uint64_t bytes, std::uint64_t files, float secs);

}  // namespace quill
