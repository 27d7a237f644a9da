#pragma once
// The Compare Folders window in the Files and Remote workspaces: while a
// comparison is open, its job is polled, the window drawn, and what it asks
// for carried out (close, select the differing items in the panes that show
// the compared folders, or synchronise the two folders).
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "app/files/files_state.hpp"
#include "fsys/compare.hpp"

namespace quill {

struct FilesEnv;
namespace gui {
struct Frame;
}

// One frame's step of the workspace frame; nothing while no comparison is open.
void compare_outcomes(FilesEnv& app, gui::Frame& frame);

// Replaces the selection of each pane whose current tab shows the left
// folder, or else the right one, with the differing names that are in its
// folder; the number of names selected in all panes.
std::size_t select_in_panes(std::vector<Pane>& panes, const std::string& left, const std::string& right,
                            const std::vector<std::pair<CompareStatus, std::string>>& items);

}  // namespace quill
