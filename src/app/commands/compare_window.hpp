#pragma once
// The Compare Folders window: progress while the comparison runs, then the
// rows filtered by status, rows left out by a click, the sync mode with its
// summary, the Review Deletions page, and the requests it hands to the
// upkeep (close, sync, select in panes).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fsys/compare.hpp"
#include "gui/frame.hpp"

namespace quill {

struct CommandsEnv;

// What the window asked for in one frame.
struct CompareRequests {
    bool close = false;
    std::optional<std::vector<SyncItem>> sync;
    std::optional<std::vector<std::pair<CompareStatus, std::string>>> select;
};

// "" for an absent side, "folder", else "{size}  {%Y-%m-%d %H:%M}".
std::string side_text(const std::optional<SideInfo>& side);
// "Selected {} item{} that differ."
std::string selected_differ_text(std::size_t count);

// Draws the window for one frame.
void compare_window(CompareState& state, CompareRequests& requests, gui::Frame& frame);

// The differing items the window asked to select in the panes that show
// the compared folders, the window closed.
struct CompareSelection {
    std::string left, right;
    std::vector<std::pair<CompareStatus, std::string>> items;
};

// Every frame of the Files and Remote workspaces while a comparison is
// open: polls it, draws the window and carries out its requests; a request
// to select the differing items in the panes is handed back.
std::optional<CompareSelection> compare_upkeep(CommandsEnv& app, gui::Frame& frame);

// Opens the window for the two folders, replacing (and so stopping) any
// comparison already open.
void open_compare(CommandsEnv& app, std::string left, std::string right);

}  // namespace quill
