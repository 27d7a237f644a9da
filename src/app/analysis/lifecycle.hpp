#pragma once
// The life of a scan on the Storage Analysis page: starting one from the
// folder box, the worker with its shared progress and live tree, stopping
// an older scan, collecting results once per frame (scans, refreshes, the
// drive list) and installing a finished tree as the current analysis.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/analysis/state.hpp"
#include "base/path_key.hpp"  // path_inside
#include "base/release.hpp"
#include "gui/frame.hpp"

namespace quill {

// Starts a fresh scan of the folder box's text, trimmed of white space at
// both ends. An empty box starts nothing, so the current analysis stays.
void start_scan(AnalysisEnv& app);

// Starts the worker for `path`, stopping a running scan first. `refresh`
// asks for the result to be grafted into the current tree.
void spawn_scan(AnalysisEnv& app, std::string path, bool refresh);

// Starts a fresh drive listing (an older listing's result is then lost).
void refresh_drives(AnalysisEnv& app);
// How often the drives' free space is read again while the window is shown.
inline constexpr std::chrono::seconds kDriveRefreshEvery{60};
// Reads the drives again when a file operation has ended (`running` was
// true at the last call and is false now), and kDriveRefreshEvery after
// they were last asked for, waking the window for that.
void drive_upkeep(AnalysisEnv& app, const gui::Frame& frame, bool running);

// The collection step, once per frame before any panel is drawn: the drive
// list, the expected total of a running scan, and the scan's result.
void poll_scan(AnalysisEnv& app, const gui::Frame& frame);

// The time now in whole Unix seconds (0 before 1970): when an installed
// analysis was made.
std::uint64_t unix_seconds_now();

// Makes `incoming` the current analysis, its extensions coloured in the
// tile style in force, and starts afresh everything shown of the old tree
// (focus, selection, open folders, rows, highlight, filtered view, the
// side panel's results, the map's layers and history); the user's choices
// of order, filter and colouring stay. The replaced analysis goes whole to
// the page's kept list (see retire_analysis in kept.hpp).
void install_analysis(AnalysisEnv& app, Analysis incoming);

// Puts a refreshed subtree in place of the folder `path` inside the
// current tree (a folder that is new is added), recomputes the totals
// above it and the extension totals, and keeps focus and selection on the
// same entries where they still exist.
void graft_subtree(AnalysisEnv& app, const std::string& path, ScanNode subtree);


// The status bar's warning for an unreadable count: "" for 0, else
// "1 item couldn't be read." or "{} items couldn't be read.".
std::string unreadable_warning(std::uint64_t count);
// The line a hover adds for a folder that couldn't be listed:
// "⚠ Couldn't be read: Permission denied. What it holds isn't counted."
std::string unreadable_folder_text(const std::string& reason);
// Which items couldn't be read, one a line with its reason, at most `most`
// lines and then "and {} more".
std::string unreadable_places_text(const Analysis& analysis, std::size_t most);

// True when the settings that change what a scan finds differ (the thread
// count does not count).
bool scan_settings_differ(const Settings& a, const Settings& b);

}  // namespace quill
