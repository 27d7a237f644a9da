#pragma once
// The Compare Folders window in the Files and Remote workspaces: while a
// comparison is open, its job is polled, the window drawn, and what it asks
// for carried out (close, select the differing items in the panes that show
// the compared folders, or synchronise the two folders).
namespace quill {

class App;
namespace gui {
struct Frame;
}

// One frame's step of the workspace frame; nothing while no comparison is open.
void compare_outcomes(App& app, gui::Frame& frame);

}  // namespace quill
