#pragma once
// Context help (F1 over the part of the window under the pointer) and the
// key tests of the per-frame update.
#include <optional>
#include <string>

#include "gui/frame.hpp"

namespace quill {

class App;

// The page F1 opens for a pointer position (none outside the window).
std::string help_page_at(const App& app, std::optional<std::pair<float, float>> pointer);

// F1: consumes the presses of F1 without modifiers and opens the page.
void answer_f1(App& app, gui::Frame& frame);

void register_help_region(App& app, const gui::Rect& rect, std::string page);

struct WorkspaceKeyPresses {
    bool ctrl1 = false, ctrl2 = false, ctrl3 = false;
};

// Takes Ctrl+1, Ctrl+2 and Ctrl+3 out of the input; says which came.
WorkspaceKeyPresses workspace_keys(gui::FrameInput& input);
// Takes the presses of Enter without modifiers out; true when there was one.
bool enter_pressed(gui::FrameInput& input);

// The workspace keys step of the update.
void handle_workspace_keys(App& app, gui::Frame& frame);

}  // namespace quill
