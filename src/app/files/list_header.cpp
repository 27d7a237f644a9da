/*
 * Draws the heading strip of a Details list and turns the pointer's work on it into a sort request
 * or a new stored width. Column edges are worked out once, then the dividers are handled, their
 * change is applied, and the headings are drawn over the same edges. Sorting is only asked for
 * through the requests, while widths are written straight into the caller's array.
 */
#include "app/files/list_header.hpp"

#include <imgui.h>

#include <string>

#include "app/files/files_state.hpp"
#include "app/files/list_geometry.hpp"
#include "app/files/list_items.hpp"
#include "gui/fonts.hpp"
#include "gui/widgets.hpp"

namespace quill {

void list_header(const Rect& list, const std::vector<ListColumn>& columns, const Pane& pane,
                 const FilesPalette& palette, PaneRequests& requests, std::array<float, 3>& col_widths) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const float top = list.min_y, bottom = list.min_y + kHeaderHeight;
    draw->AddLine(ImVec2(list.min_x, bottom - 0.5f), ImVec2(list.max_x, bottom - 0.5f), packed_colour(palette.line));
    const ImVec2 saved_cursor = ImGui::GetCursorScreenPos();
    ImFont* font = ImGui::GetFont();
    constexpr float kTextSize = 12.0f;

    // The dividers come first so that they, not the headings beside them,
    // take the pointer near a column's edge.
    std::vector<WidthChange> changes;
    // Left edges are running sums of the widths: columns of 400, 92 and 150 start at 0, 400 and
    // 492 from the list's left.
    float x = list.min_x;
    std::vector<float> lefts;
    for (const ListColumn& c : columns) {
        lefts.push_back(x);
        x += c.width;
    }
    // Starts at 1 because a divider belongs to the column on its right, so the first column has
    // none.
    for (std::size_t i = 1; i < columns.size(); ++i) {
        const float edge = lefts[i];
        draw->AddLine(ImVec2(edge, top + 6.0f), ImVec2(edge, bottom - 6.0f), packed_colour(palette.line));
        ImGui::PushID("fgrip");
        ImGui::PushID(static_cast<int>(i));
        ImGui::SetCursorScreenPos(ImVec2(edge - 4.0f, top));
        ImGui::InvisibleButton("##grip", ImVec2(8.0f, kHeaderHeight));
        // The active test keeps the resize cursor while a drag runs ahead of the 8-pixel grip.
        if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
            changes.push_back(WidthChange{columns[i].kind, true, 0.0f});
        } else if (ImGui::IsItemActive() && ImGui::GetIO().MouseDelta.x != 0.0f) {
            // The pointer's movement is in points already, the unit of the widths.
            changes.push_back(WidthChange{columns[i].kind, false, -ImGui::GetIO().MouseDelta.x});
        }
        ImGui::PopID();
        ImGui::PopID();
    }
    // The edges above are not worked out again, so a new width shows only once the caller passes
    // columns built from it.
    apply_last_width_change(col_widths, changes);

    for (std::size_t i = 0; i < columns.size(); ++i) {
        const ListColumn& c = columns[i];
        const float left = lefts[i], right = left + c.width;
        ImGui::PushID("fhdr");
        ImGui::PushID(static_cast<int>(i));
        ImGui::SetCursorScreenPos(ImVec2(left, top));
        // At least 1 wide, since ImGui does not accept an invisible button of zero width.
        const bool clicked = ImGui::InvisibleButton("##heading", ImVec2(std::max(c.width, 1.0f), kHeaderHeight));
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        ImGui::PopID();
        if (hovered) {
            draw->AddRectFilled(ImVec2(left + 1.0f, top + 3.0f), ImVec2(right - 1.0f, bottom - 3.0f),
                                packed_colour(palette.hover), 5.0f);
            hover_text("Click to sort; again to reverse");
        }
        // The cast pairs kinds with sort keys by number, so both enums must keep matching values
        // for these columns.
        if (clicked) requests.sort_by = static_cast<FSort>(c.kind);
        const bool sorted = static_cast<FSort>(c.kind) == pane.sort;
        const std::string text(column_heading(c.kind));
        const float w = font->CalcTextSizeA(kTextSize, FLT_MAX, 0.0f, text.c_str()).x;
        // Size is right-aligned: with its right edge at 492 and text 24 wide, the text starts at
        // 458 and the triangle is centred at 449, on its free left side.
        const float tx = c.kind == ColumnKind::Size ? right - 10.0f - w
                                                    : left + (c.kind == ColumnKind::Name ? 10.0f : 8.0f);
        const float ty = top + (kHeaderHeight - kTextSize) * 0.5f;
        // Keeps a heading and its triangle from spilling into the next column when theirs is
        // narrow.
        draw->PushClipRect(ImVec2(left, top), ImVec2(right, bottom), true);
        draw->AddText(font, kTextSize, ImVec2(tx, ty),
                      packed_colour(sorted || hovered ? palette.text_strong : palette.text_muted), text.c_str());
        if (sorted) {
            const float cx = c.kind == ColumnKind::Size ? tx - 9.0f : tx + w + 9.0f;
            const float cy = top + kHeaderHeight * 0.5f;
            const ImU32 accent = packed_colour(palette.accent);
            if (sort_arrow_up(pane.sort, pane.reversed))
                draw->AddTriangleFilled(ImVec2(cx - 3.5f, cy + 1.75f), ImVec2(cx + 3.5f, cy + 1.75f),
                                        ImVec2(cx, cy - 1.75f), accent);
            else
                draw->AddTriangleFilled(ImVec2(cx - 3.5f, cy - 1.75f), ImVec2(cx, cy + 1.75f),
                                        ImVec2(cx + 3.5f, cy - 1.75f), accent);
        }
        draw->PopClipRect();
    }
    // Puts the layout cursor back, as the buttons above moved it.
    ImGui::SetCursorScreenPos(saved_cursor);
}

}  // namespace quill
