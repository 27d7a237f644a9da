/*
 * Lays out and paints list rows in immediate mode, keeping no state of its own between frames. A
 * caller first reserves a row with row_strip, which moves the layout cursor on and reports the
 * pointer's state, then paints into the returned rectangle, the fill before the texts because
 * later drawing covers earlier. The fills and row texts go straight to the draw list and take up
 * no layout space, while wrapped_line is an ordinary item in the flow.
 */
#include "app/analysis/side_rows.hpp"

#include <algorithm>
#include <cfloat>
#include <string>

#include "app/analysis/tree_row.hpp"
#include "gui/fonts.hpp"
#include "gui/panels.hpp"
#include "gui/widgets.hpp"

namespace quill {
namespace {

ImFont* font13() {
    // Falls back to the toolkit's current font when the 13-point one isn't there, so callers get a
    // usable pointer.
    ImFont* f = gui::fonts().size13;
    return f ? f : ImGui::GetFont();
}

}  // namespace

RowStrip row_strip(std::size_t index, float height) {
    RowStrip s;
    // Each strip's button has the same label, so the index is what keeps their IDs apart; it must
    // be unique within the list.
    ImGui::PushID(static_cast<int>(index));
    const ImVec2 lo = ImGui::GetCursorScreenPos();
    // An invisible button may not have a width of zero, hence at least 1 in a very narrow panel.
    const float w = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    ImGui::InvisibleButton("row", ImVec2(w, height));
    s.rect = Rect{lo.x, lo.y, lo.x + w, lo.y + height};
    s.hovered = ImGui::IsItemHovered();
    // Reported on the press, not the release. The second press of a double click sets this as
    // well, so a caller handling both sees `clicked` too.
    s.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    s.double_clicked = s.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    s.click_x = ImGui::GetIO().MousePos.x;
    ImGui::PopID();
    return s;
}

void row_fill(ImDrawList& draw, const Rect& r, bool selected, bool hovered, bool stripe) {
    const Palette& pal = current_palette();
    const ImVec2 lo(r.min_x, r.min_y), hi(r.max_x, r.max_y);
    if (selected) draw.AddRectFilled(lo, hi, packed(pal.selection_fill), 2.0f);
    else if (hovered) draw.AddRectFilled(lo, hi, packed(pal.hovered.weak_fill), 2.0f);
    else if (stripe) draw.AddRectFilled(lo, hi, packed(pal.faint_bg));
}

Rgba normal_text_colour() {
    const ImVec4 v = ImGui::GetStyle().Colors[ImGuiCol_Text];
    // Adding 0.5 rounds to the nearest step: 0.5 becomes 127.5 + 0.5 = 128.
    auto b = [](float x) { return static_cast<std::uint8_t>(std::clamp(x, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return Rgba{b(v.x), b(v.y), b(v.z), b(v.w)};
}

ImVec4 colour_vec(Rgba c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

void row_text(ImDrawList& draw, float x, float yc, std::string_view text, Rgba colour, float clip_right, float size) {
    const std::string shown = gui::label(text);
    // The clip reaches a full text size above and below the centre, so only the right edge cuts. A
    // `clip_right` left of `x` gives an empty area, not an inverted one.
    const ImVec4 clip(x, yc - size, std::max(x, clip_right), yc + size);
    draw.AddText(font13(), size, ImVec2(x, yc - size * 0.5f - 1.0f), packed(colour), shown.data(),
                 shown.data() + shown.size(), 0.0f, &clip);
}

void row_path_text(ImDrawList& draw, float x, float yc, std::string_view path, Rgba colour, float clip_right, float size) {
    // Measures with the font and size used for drawing; otherwise the shortened path could miss
    // `clip_right`.
    const std::string shown = path_ellipsis(gui::label(path), std::max(0.0f, clip_right - x), [size](std::string_view t) {
        return font13()->CalcTextSizeA(size, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x;
    });
    draw.AddText(font13(), size, ImVec2(x, yc - size * 0.5f - 1.0f), packed(colour), shown.data(), shown.data() + shown.size());
}

void row_text_right(ImDrawList& draw, float right, float yc, std::string_view text, Rgba colour, float size) {
    const std::string shown = gui::label(text);
    // The width is taken from the converted text that is drawn. With `right` at 300 and a width of
    // 42 the text starts at 258; nothing limits it on the left.
    const float w = font13()->CalcTextSizeA(size, FLT_MAX, 0.0f, shown.data(), shown.data() + shown.size()).x;
    draw.AddText(font13(), size, ImVec2(right - w, yc - size * 0.5f - 1.0f), packed(colour), shown.data(),
                 shown.data() + shown.size());
}

void wrapped_line(std::string_view text, float space) {
    if (space > 0) ImGui::Dummy(ImVec2(0, space));
    ImGui::PushTextWrapPos(0);
    const std::string shown = gui::label(text);
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    ImGui::PopTextWrapPos();
}

}  // namespace quill
