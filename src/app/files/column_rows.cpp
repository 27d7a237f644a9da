// The rows of a Columns side column (an ancestor folder or the selected
// folder's contents): icon, name and a folder chevron, with their own
// clicks: select in that folder, open, a new tab, and drops on folders.
#include <imgui.h>

#include <algorithm>

#include "app/files/list_items.hpp"
#include "app/files/search.hpp"
#include "base/path.hpp"
#include "fsys/archive.hpp"
#include "gui/fonts.hpp"

namespace quill {

// Draws the rows from `first` up to but not including `end`, and leaves what the user asked for in
// `out` for the caller to carry out. Folder rows are added to `drops`, which isn't cleared here.
void column_rows(const ColumnRowsContext& c, std::size_t first, std::size_t end, PaneRequests& out,
                 std::vector<DropTarget>& drops) {
    if (!c.entries || !c.order) return;
    const EntryList& entries = *c.entries;
    const DisplayOrder& order = *c.order;
    end = std::min(end, order.size());
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ListColours& k = c.colours;
    for (std::size_t r = first; r < end; ++r) {
        const std::uint32_t index = order[r];
        // An index past the entries still takes up a blank row, so the rows below keep their
        // places.
        if (index >= entries.size()) {
            ImGui::Dummy(ImVec2(width, c.row_height));
            continue;
        }
        const FolderEntry& e = entries[index];
        // All rows use the same button name, so the entry index is what tells them apart. The
        // blank row above leaves before this, which keeps the push and pop paired.
        ImGui::PushID(static_cast<int>(index));
        ImGui::InvisibleButton("fcolrow", ImVec2(width, c.row_height));
        const bool hovered = ImGui::IsItemHovered();
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        const float left = a.x, right = b.x, mid = (a.y + b.y) / 2;
        const bool lit = c.highlight && *c.highlight == e.name;
        if (lit)
            draw.AddRectFilled(ImVec2(left + 3, a.y + 0.5f), ImVec2(right - 3, b.y - 0.5f),
                               packed_colour(k.selection_fill_blurred), 5.0f);
        else if (hovered)
            draw.AddRectFilled(ImVec2(left + 3, a.y + 0.5f), ImVec2(right - 3, b.y - 0.5f), packed_colour(k.hover), 5.0f);
        const Rect icon{left + 10, mid - 8, left + 26, mid + 8};
        paint_item_icon(c.icons, draw, icon, e, icon_tint(c.extension_colour, e), true);
        const Rgba colour = lit ? k.selected_text : (e.hidden ? k.weak_text : k.text);
        // Hides the parameter `end` within the loop body: here it is the text's right edge,
        // further in on folders to leave room for the chevron.
        const float end = right - (e.is_dir ? 18.0f : 6.0f);
        draw.PushClipRect(ImVec2(left + 32, a.y), ImVec2(end, b.y), true);
        paint_text(draw, 13.0f, left + 32, mid, colour, fitted_label(gui::label(drawn_name(e.name)), 13.0f, end - (left + 32)));
        draw.PopClipRect();
        if (e.is_dir) paint_chevron(draw, right, mid, lit ? k.selected_text : k.weak_text);

        const std::string full = quill::join(c.folder, e.name);
        // Still refers to the invisible button, since drawing through the draw list adds no item
        // of its own.
        const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
        if (clicked && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
            // Folders are browsed, and so is an archive unless its path splits with a non-empty
            // inner part; that one goes to the Open command like other files.
            bool browse = e.is_dir;
            if (!e.is_dir && archive_kind(e.name)) {
                const auto split = split_archive(full);
                browse = !split || split->inner.empty();
            }
            if (browse)
                out.go_to = Location::folder(full);
            else
                out.command = std::pair{FilesCommand{FilesCode::Open}, std::vector<std::string>{full}};
        } else if (clicked || (ImGui::IsItemActivated() && !ImGui::GetIO().MouseDown[0])) {
            // Reached by a single press, or by the keyboard or a gamepad, where the item is
            // activated with the left mouse button up.
            out.go_to_and_select = std::pair{c.folder, e.name};
        }
        if (e.is_dir && ImGui::IsItemClicked(ImGuiMouseButton_Middle)) out.open_in_new_tab = Location::folder(full);
        if (e.is_dir) drops.push_back(DropTarget{Response{clicked, hovered, Rect{a.x, a.y, b.x, b.y}}, full});
        ImGui::PopID();
    }
}

}  // namespace quill
