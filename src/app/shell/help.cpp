/*
 * Finds the help page under the pointer from the rectangles that panels registered, and takes the
 * workspace shortcuts out of a frame's input.
 */
#include "app/shell/help.hpp"

namespace quill {

void register_help_region(HelpRegions& regions, const Rect& rect, std::string page) {
    regions.push_back(HelpRegion{rect, std::move(page)});
}

std::optional<std::string> help_region_page(const HelpRegions& regions, float x, float y) {
    for (const HelpRegion& r : regions)
        if (r.rect.contains(x, y)) return r.page;
    return std::nullopt;
}

WorkspaceKeyPresses workspace_keys(gui::FrameInput& input) {
    WorkspaceKeyPresses k;
    // Each key is consumed whatever the others gave, so several can be reported for one frame.
    k.ctrl1 = input.consume(gui::Key::Num1, gui::kCtrl) > 0;
    k.ctrl2 = input.consume(gui::Key::Num2, gui::kCtrl) > 0;
    k.ctrl3 = input.consume(gui::Key::Num3, gui::kCtrl) > 0;
    return k;
}

}  // namespace quill
