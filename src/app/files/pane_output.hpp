#pragma once
// Applying what a pane's pieces asked for while it was drawn, in one fixed
// order (sorting, selection, opening, navigation, commands, tabs, drops,
// new items), and the operations other parts call after file changes or
// from menus: reading every tab again, Analyse This Folder, and forgetting
// what the analysis dock last picked to show.
#include <string>
#include <vector>

#include "app/commands/pane_requests.hpp"

namespace quill {

struct FilesEnv;

// Applies the record to the focused pane and its current tab.
void apply_pane_output(FilesEnv& app, PaneRequests requests);

// Every tab of every live pane is read again; the paths that lie in the
// focused tab's folder become its selection, the last one its focus to
// come (with the rename box opening on it when `rename` is set).
void reload_all_tabs(FilesEnv& app, const std::vector<std::string>& paths, bool rename);

// Analyse This Folder: a refresh in place when the folder lies inside the
// loaded analysis and no scan runs, else a new scan; opens the dock.
void analyse_folder(FilesEnv& app, std::string folder);

}  // namespace quill
