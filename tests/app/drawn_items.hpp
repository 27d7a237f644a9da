#pragma once
// Finding where the headless harness drew an item of a window, by the ID
// the toolkit derives for it, and which hover text it shows.
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "gui/fonts.hpp"
#include "gui/harness.hpp"
#include "gui/panels.hpp"
#include "gui/widgets.hpp"

namespace quill::testing {

// An item's ID as the toolkit derives it inside a window: from the window's
// own, through each ID pushed around the item (a text or a row's number),
// to the label.
inline ImGuiID scoped_id(ImGuiID seed, int n) { return ImHashData(&n, sizeof n, seed); }
inline ImGuiID scoped_id(ImGuiID seed, std::string_view text) { return ImHashStr(text.data(), text.size(), seed); }

// Where an item of a window is drawn, looked up by its ID through the
// toolkit's keyboard navigation: the item becomes the navigation target,
// and in one more frame the toolkit notes its rectangle. Nothing when the
// frame drew no such item.
template <class... Ids>
std::optional<Rect> drawn_in_window(gui::Harness& h, const std::string& name, const Ids&... ids) {
    ImGui::SetCurrentContext(h.context());
    ImGuiWindow* window = ImGui::FindWindowByName(name.c_str());
    if (!window) return std::nullopt;
    ImGuiID id = window->ID;
    ((id = scoped_id(id, ids)), ...);
    ImGui::SetFocusID(id, window);
    h.frame();
    const ImGuiContext& g = *h.context();
    if (g.NavId != id || !g.NavIdIsAlive) return std::nullopt;
    const ImRect r = ImGui::WindowRectRelToAbs(window, window->NavRectRel[ImGuiNavLayer_Main]);
    return Rect{r.Min.x, r.Min.y, r.Max.x, r.Max.y};
}

// The hover text shown now, by the size of its window: true when it holds
// `text` (wrapped as hover texts are when `wrapped`).
inline bool tooltip_shows(gui::Harness& harness, std::string_view text, bool wrapped) {
    ImGui::SetCurrentContext(harness.context());
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    if (!tip || !tip->Active) return false;
    const std::string t = gui::label(text);
    const float wrap = wrapped ? kHoverWrapEm * ImGui::GetFontSize() : -1.0f;
    const ImVec2 size = ImGui::CalcTextSize(t.c_str(), nullptr, false, wrap);
    return std::abs(tip->ContentSize.x - size.x) < 1.0f && std::abs(tip->ContentSize.y - size.y) < 1.0f;
}

}  // namespace quill::testing
