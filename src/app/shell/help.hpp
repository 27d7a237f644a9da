#pragma once
// Context help: the help pages of the window's panels, as each panel
// registers its rectangle while it is drawn, so that F1 finds the page under
// the pointer; and the key tests of the per-frame update.
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.hpp"
#include "gui/input.hpp"

namespace quill {

// A panel's screen rectangle and its help page.
struct HelpRegion {
    Rect rect;
    std::string page;
};
using HelpRegions = std::vector<HelpRegion>;

void register_help_region(HelpRegions& regions, const Rect& rect, std::string page);

// The page of the first region, in registration order, that holds the point.
std::optional<std::string> help_region_page(const HelpRegions& regions, float x, float y);

struct WorkspaceKeyPresses {
    bool ctrl1 = false, ctrl2 = false, ctrl3 = false;
};

// Takes Ctrl+1, Ctrl+2 and Ctrl+3 out of the input; says which came.
WorkspaceKeyPresses workspace_keys(gui::FrameInput& input);

}  // namespace quill
