#include "gui/draw_log.hpp"

#include <imgui.h>

#include <algorithm>

#include "gui/widgets.hpp"

namespace quill::gui {

// The log lives in the context's io.UserData, the slot the toolkit leaves to
// the application; nothing else of ours uses it.

std::vector<DrawnControl> DrawLog::from(DrawSource source) const {
    std::vector<DrawnControl> out;
    std::copy_if(controls_.begin(), controls_.end(), std::back_inserter(out),
                 [&](const DrawnControl& c) { return c.source == source; });
    return out;
}

const DrawnControl* DrawLog::find(DrawSource source, std::string_view text) const {
    for (const DrawnControl& c : controls_)
        if (c.source == source && c.text == text) return &c;
    return nullptr;
}

void attach_draw_log(DrawLog* log) { ImGui::GetIO().UserData = log; }

DrawLog* attached_draw_log() { return static_cast<DrawLog*>(ImGui::GetIO().UserData); }

DrawnControl* note_last_item(DrawSource source, std::string_view text) {
    DrawLog* log = attached_draw_log();
    if (!log) return nullptr;
    return &log->add(DrawnControl{source, std::string(text), last_item_rect()});
}

}  // namespace quill::gui
