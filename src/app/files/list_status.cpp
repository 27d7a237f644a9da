/*
 * Draws the band under a pane's list and handles its layout buttons, laying everything out afresh
 * on each call. Space is given out from the right edge: the buttons take a fixed strip, then comes
 * the folder path when there are several panes, and the status text gets what is left. That is why
 * the path is measured before the status text is drawn. The one pane field assigned here is the
 * view, on a click.
 */
#include "app/files/list_status.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "app/files/files_state.hpp"
#include "app/files/list_geometry.hpp"
#include "app/files/list_items.hpp"
#include "app/shell/format.hpp"
#include "gui/fonts.hpp"
#include "gui/widgets.hpp"

namespace quill {

const char* layout_name(FView view) {
    switch (view) {
        case FView::Details: return "Details";
        case FView::Icons: return "Icons";
        case FView::Columns: return "Columns";
        case FView::Gallery: return "Gallery";
    }
    return "Details";
}

void list_status(const Rect& pane_rect, std::size_t pane_index, Pane& pane, std::size_t pane_count,
                 const FilesPalette& palette) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const Rect band{pane_rect.min_x, pane_rect.max_y - kStatusHeight, pane_rect.max_x, pane_rect.max_y};
    draw->AddRectFilled(ImVec2(band.min_x, band.min_y), ImVec2(band.max_x, band.max_y), packed_colour(palette.base));
    draw->AddLine(ImVec2(band.min_x, band.min_y + 0.5f), ImVec2(band.max_x, band.min_y + 0.5f),
                  packed_colour(palette.line));
    const Tab& tab = pane.tab();
    ImFont* font = ImGui::GetFont();
    const float buttons_left = band.max_x - 114.0f;

    float text_right = buttons_left;
    if (pane_count > 1 && !tab.place().is_computer()) {
        // A baked size: a scaled-down atlas loses thin strokes such as hyphens.
        ImFont* path_font = gui::fonts().size10_5 ? gui::fonts().size10_5 : font;
        const float path_size = path_font->FontSize;
        const std::string path = path_display(*tab.place().dir);
        const float full = path_font->CalcTextSizeA(path_size, FLT_MAX, 0.0f, path.c_str()).x;
        // At most half the band, so the status text keeps some room. With a band from 0 to 800,
        // buttons_left is 686; a path 500 wide is shown 400 wide from 286, and text_right becomes
        // 274. A clipped path loses its end, since drawing starts at its left edge.
        const float shown = std::min(full, band.width() * 0.5f);
        const float left = buttons_left - shown;
        const float y = band.min_y + (kStatusHeight - path_size) * 0.5f;
        draw->PushClipRect(ImVec2(left, band.min_y), ImVec2(buttons_left, band.max_y), true);
        draw->AddText(path_font, path_size, ImVec2(left, y), packed_colour(palette.text_muted), path.c_str());
        draw->PopClipRect();
        text_right = left - 12.0f;
    }

    constexpr float kTextSize = 12.0f;
    const std::string text = gui::label(status_text(status_facts(tab, pane.filter)));
    // In a narrow band text_right can fall left of the band; the max keeps the clip rectangle from
    // turning inside out.
    draw->PushClipRect(ImVec2(band.min_x, band.min_y), ImVec2(std::max(band.min_x, text_right), band.max_y), true);
    draw->AddText(font, kTextSize, ImVec2(band.min_x + 10.0f, band.min_y + (kStatusHeight - kTextSize) * 0.5f),
                  packed_colour(palette.text_muted), text.c_str());
    draw->PopClipRect();

    // The buttons move ImGui's layout cursor, so it is put back at the end for whatever is laid
    // out next.
    const ImVec2 saved_cursor = ImGui::GetCursorScreenPos();
    constexpr FView kViews[] = {FView::Details, FView::Icons, FView::Columns, FView::Gallery};
    ImGui::PushID("fview");
    // Each pane uses the same four button labels; without the index, the buttons of two panes in
    // one window would share their IDs.
    ImGui::PushID(static_cast<int>(pane_index));
    for (int i = 0; i < 4; ++i) {
        const FView view = kViews[i];
        // Steps of 26 and a width of 22 leave gaps of 4; the last button ends 4 short of the
        // band's edge.
        const Rect r{band.max_x - 104.0f + 26.0f * static_cast<float>(i), band.min_y + 2.0f,
                     band.max_x - 104.0f + 26.0f * static_cast<float>(i) + 22.0f, band.min_y + 20.0f};
        ImGui::SetCursorScreenPos(ImVec2(r.min_x, r.min_y));
        const bool clicked = ImGui::InvisibleButton(layout_name(view), ImVec2(22.0f, 18.0f));
        const bool hovered = ImGui::IsItemHovered();
        if (hovered) hover_text(layout_name(view));
        const bool current = pane.view == view;
        if (current || hovered)
            draw->AddRectFilled(ImVec2(r.min_x, r.min_y), ImVec2(r.max_x, r.max_y),
                                packed_colour(current ? palette.accent_tint : palette.hover), 5.0f);
        layout_glyph(view, *draw, r, current ? palette.text_strong : palette.text_muted);
        // Set after this button is drawn, so its current look appears with the next call.
        if (clicked) pane.view = view;
    }
    ImGui::PopID();
    ImGui::PopID();
    ImGui::SetCursorScreenPos(saved_cursor);
}

}  // namespace quill
