/*
 * Draws the buttons that steer the treemap or the sunburst and carries out their clicks on the
 * MapNavModel the caller fills. map_toolbar works out which buttons are enabled, draws the wanted
 * ones and then runs the command behind a clicked one. The zoom and whole-map commands split on
 * the sunburst flag: the sunburst is steered by editing the focus path in place, the treemap
 * through its MapView. The dock's pair of buttons acts on the treemap alone.
 */
#include "app/analysis/map_toolbar.hpp"

#include <imgui.h>

#include <string>

#include "app/shell/toolbar.hpp"
#include "gui/fonts.hpp"
#include "gui/widgets.hpp"

namespace quill {

namespace {

// The rectangle is taken straight after the button, while that is still the last item. A click
// counts only when enabled, so callers can act on clicked without testing the button's conditions
// again.
DrawnButton button(bool enabled, std::string_view text, std::string_view hover) {
    const std::string t = gui::label(text);
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::Button(t.c_str());
    if (!enabled) ImGui::EndDisabled();
    DrawnButton d{last_item_rect(), enabled, pressed && enabled};
    hover_text(hover);
    return d;
}

DrawnButton selectable(bool selected, std::string_view text, std::string_view hover) {
    const std::string t = gui::label(text);
    // Sized to its text, because a Selectable of zero width stretches over the rest of the row and
    // leaves no place for the next one beside it.
    const ImVec2 size = ImGui::CalcTextSize(t.c_str());
    const bool pressed = ImGui::Selectable(t.c_str(), selected, 0, size);
    DrawnButton d{last_item_rect(), true, pressed};
    hover_text(hover);
    return d;
}

}  // namespace

ToolbarStates map_toolbar_states(bool enabled, const MapNavModel& m) {
    ToolbarStates s{};
    if (!enabled) return s;
    const MapView* v = m.view;
    s[static_cast<std::size_t>(ToolbarButton::Back)] = !m.sunburst && v && v->can_go_back();
    // Adding on the left keeps an empty history right, where size() - 1 would wrap round. With 3
    // entries, index 1 gives 2 < 3 and Forward is on; index 2 gives 3 < 3 and it is off.
    s[static_cast<std::size_t>(ToolbarButton::Forward)] = !m.sunburst && v && v->history_index + 1 < v->history.size();
    s[static_cast<std::size_t>(ToolbarButton::ZoomToSelection)] = m.selection && m.selection->has_value();
    s[static_cast<std::size_t>(ToolbarButton::ZoomOut)] = true;
    s[static_cast<std::size_t>(ToolbarButton::WholeMap)] = true;
    return s;
}

void map_back(MapNavModel& m) {
    if (m.view) m.view->back(m.nav);
}

void map_forward(MapNavModel& m) {
    if (m.view) m.view->forward(m.nav);
}

void map_zoom_to_selection(MapNavModel& m) {
    if (!m.tree || !m.selection || !*m.selection) return;
    const NodePath& sel = **m.selection;
    if (m.sunburst) {
        if (!m.focus) return;
        const ScanNode* node = node_at(*m.tree, sel);
        NodePath focus = sel;
        // The focus has to be a folder, so a file, or a path that finds no node, gives up its last
        // position: a file at {2, 0, 5} focuses {2, 0}.
        if (!(node && node->is_dir) && !focus.empty()) focus.pop_back();
        *m.focus = std::move(focus);
        return;
    }
    if (m.view) m.view->go_to_path(*m.tree, sel, m.nav);
}

void map_zoom_out(MapNavModel& m) {
    if (!m.tree) return;
    if (m.sunburst) {
        if (m.focus && !m.focus->empty()) m.focus->pop_back();
        return;
    }
    if (m.view) m.view->zoom_out(*m.tree, m.nav);
}

void treemap_whole(MapView& view, const NavOptions& nav) {
    if (view.anim) view.finish_anim();
    if (!view.layer) return;
    if (!view.layer->path.empty()) {
        // The empty path stands for the root. This only leaves the request in the view; the camera
        // isn't moved on this branch.
        view.requested_focus = NodePath{};
        return;
    }
    view.camera.fly_to(view.camera.bounds, nav);
}

void map_whole(MapNavModel& m) {
    if (m.sunburst) {
        if (m.focus) m.focus->clear();
        return;
    }
    if (m.view) treemap_whole(*m.view, m.nav);
}

namespace {

struct GroupButton {
    std::string_view label, tip;
};

// In the order of ToolbarButton: the states, the shown flags, the widths and the click dispatch in
// map_toolbar all use the same index.
constexpr GroupButton kGroup[] = {{kBackLabel, kBackTip},
                                  {kForwardLabel, kForwardTip},
                                  {kZoomSelectionLabel, kZoomSelectionTip},
                                  {kZoomOutLabel, kZoomOutTip},
                                  {kWholeMapLabel, kWholeMapTip}};

}  // namespace

std::array<float, 5> map_toolbar_widths() {
    std::array<float, 5> w{};
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = button_width(kGroup[i].label);
    return w;
}

std::array<DrawnButton, 5> map_toolbar(bool enabled, MapNavModel& m, const ToolbarShown& shown) {
    const ToolbarStates s = map_toolbar_states(enabled, m);
    std::array<DrawnButton, 5> d;
    ImGui::PushID("map-toolbar");
    bool first = true;
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (!shown[i]) continue;
        // Only between two drawn buttons, so the first one drawn stays where the caller put the
        // cursor, even when those before it are left out.
        if (!first) ImGui::SameLine();
        first = false;
        d[i] = button(s[i], kGroup[i].label, kGroup[i].tip);
        note_toolbar_control(kGroup[i].label);
    }
    ImGui::PopID();
    // Act after drawing, so the states shown this frame are the ones clicked.
    if (d[0].clicked) map_back(m);
    if (d[1].clicked) map_forward(m);
    if (d[2].clicked) map_zoom_to_selection(m);
    if (d[3].clicked) map_zoom_out(m);
    if (d[4].clicked) map_whole(m);
    return d;
}

std::array<DrawnButton, 2> dock_map_buttons(bool enabled, MapNavModel& m, bool treemap_shown) {
    const bool has_selection = m.selection && m.selection->has_value();
    std::array<DrawnButton, 2> d;
    ImGui::PushID("dock-map-buttons");
    // The regular font is the 14-point one.
    const gui::Fonts& f = gui::fonts();
    if (f.regular) ImGui::PushFont(f.regular);
    d[0] = button(enabled && has_selection && treemap_shown, kDockZoomLabel, kDockZoomTip);
    ImGui::SameLine();
    d[1] = button(enabled && treemap_shown, kDockWholeLabel, kDockWholeTip);
    if (f.regular) ImGui::PopFont();
    ImGui::PopID();
    // The selection is dereferenced without a test here: a click is reported only for an enabled
    // button, and this one is enabled only with a selection.
    if (d[0].clicked && m.tree && m.view) m.view->go_to_path(*m.tree, **m.selection, m.nav);
    if (d[1].clicked && m.view) treemap_whole(*m.view, m.nav);
    return d;
}

std::array<DrawnButton, 2> dock_map_style_selector(bool& sunburst) {
    std::array<DrawnButton, 2> d;
    ImGui::PushID("dock-map-style");
    d[0] = selectable(!sunburst, kTreemapStyleLabel, kTreemapStyleTip);
    ImGui::SameLine();
    d[1] = selectable(sunburst, kSunburstStyleLabel, kSunburstStyleTip);
    ImGui::PopID();
    // Applied after both are drawn, so the two highlights of one frame come from the same value.
    if (d[0].clicked) sunburst = false;
    if (d[1].clicked) sunburst = true;
    return d;
}

}  // namespace quill
