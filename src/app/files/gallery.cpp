/*
 * Draws the Gallery strip and decides how its cells look. gallery_strip_cells walks the part of
 * the tab's display order that is in view; each position leads to an index into the reader's
 * entries, and that entry gives the cell its fill, picture or icon, and label. What the user does
 * with a cell is gathered in the requests rather than carried out during the walk. The look, tint
 * and thumbnail choices are separate functions that work from their arguments alone.
 */
#include "app/files/gallery.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>

#include "app/files/files_env.hpp"
#include "app/files/list_geometry.hpp"
#include "app/files/file_list.hpp"
#include "app/files/list_items.hpp"
#include "app/files/search.hpp"
#include "base/path.hpp"
#include "base/text.hpp"
#include "gui/fonts.hpp"
#include "gui/icon_cache.hpp"
#include "gui/theme.hpp"
#include "gui/widgets.hpp"
#include "media/preview_kind.hpp"

namespace quill {
namespace {

}  // namespace

// The switch names the kinds one by one without a default, so a compiler that warns about
// unhandled enumerators points here when a new kind is added.
bool has_thumbnail(bool is_dir, std::string_view name) {
    if (is_dir) return false;
    switch (preview_kind(name)) {
        case PreviewKind::Image:
        case PreviewKind::HdrImage:
        case PreviewKind::Video:
        case PreviewKind::Sound:
        case PreviewKind::Pdf: return true;
        case PreviewKind::Text:
        case PreviewKind::Other: return false;
    }
    return false;
}

// Selection wins over hover, so a selected cell doesn't change its fill under the mouse.
StripCellLook strip_cell_look(bool selected, bool hovered, bool focused_row, bool active) {
    StripCellLook look;
    if (selected) look.fill = StripCellLook::Fill::Selection;
    else if (hovered) look.fill = StripCellLook::Fill::Hover;
    look.outline = active && focused_row && !selected;
    return look;
}

Rgba strip_icon_tint(std::string_view name, bool hidden, const std::map<std::string, std::uint32_t>& ext_colours) {
    if (hidden) return Rgba{120, 120, 120, 255};
    const std::string_view ext = quill::extension(name);
    if (!ext.empty()) {
        auto it = ext_colours.find(std::string(ext));
        if (it == ext_colours.end()) it = ext_colours.find(lower(ext));
        if (it != ext_colours.end()) {
            // The lowest byte comes first: 0x00A1B2C3 gives 195, 178, 161. The top byte is dropped
            // and the tint is always opaque.
            const std::uint32_t c = it->second;
            return Rgba{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c >> 16),
                        255};
        }
    }
    return Rgba{160, 160, 160, 255};
}

// A focused name that still has a row is left alone, even at position 0, since position_of gives
// an optional. Otherwise the old selection is replaced as a whole, and focus and anchor move with
// it so that all three name the same item. Nothing changes while there is no reader or no row.
bool gallery_first_selection(Tab& tab) {
    if (!tab.reader || tab.order.empty()) return false;
    const EntryList& entries = tab.reader->entries();
    if (tab.focused_name && tab.position_of(*tab.focused_name)) return false;
    const std::uint32_t first = tab.order.front();
    if (first >= entries.size()) return false;
    const std::string& name = entries[first].name;
    tab.selection = {name};
    tab.focused_name = name;
    tab.anchor = name;
    tab.scroll_to_focus = true;
    return true;
}

void gallery_strip_cells(FilesEnv& app, std::size_t pane_index, const StripArea& area, bool active, PaneRequests& requests) {
    FilesState& files = app.files;
    if (pane_index >= files.panes.size()) return;
    Pane& pane = files.panes[pane_index];
    Tab& tab = pane.tab();
    if (!tab.reader || tab.place().is_computer()) return;
    const std::string& folder = *tab.place().dir;
    const EntryList& entries = tab.reader->entries();
    const ListColours colours = current_list_colours();
    const Rgba strong = colours.selected_text;
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    ImFont* font = ImGui::GetFont();
    // Looked up once before the loop; without a focused row it stays empty and equals no position,
    // so no cell gets the outline.
    const std::optional<std::size_t> focused = tab.focused_name ? tab.position_of(*tab.focused_name) : std::nullopt;

    const RowContext context = row_context(app, pane_index);
    std::vector<DropTarget> drops;
    const CellRange range = strip_visible_cells(area.x0, area.x1, tab.order.size());
    for (std::size_t i = range.first; i < range.end; ++i) {
        const std::uint32_t index = tab.order[i];
        // The display order holds indices into the entries; one past their end is skipped rather
        // than read.
        if (index >= entries.size()) continue;
        const FolderEntry& e = entries[index];
        const float x = area.left + kStripCell * static_cast<float>(i);
        const ImVec2 a(x + 3.0f, area.top + 3.0f), b(x + 101.0f, area.top + 101.0f);
        // Each cell is placed from its position in the order, not after the previous one, so the
        // walk can start in the middle. The box is inset by 3 and measures 98 each way, the same
        // as the button that takes the mouse.
        ImGui::SetCursorScreenPos(a);
        ImGui::PushID("fstrip-cell");
        ImGui::PushID(static_cast<int>(i));
        ImGui::InvisibleButton("##cell", ImVec2(98.0f, 98.0f),
                               ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                                   ImGuiButtonFlags_MouseButtonMiddle);
        const bool selected = tab.selection.contains(e.name);
        // The hover test asks about the last item, so it must follow the button directly. The fill
        // is drawn before picture and label, which puts it beneath them.
        const StripCellLook look = strip_cell_look(selected, ImGui::IsItemHovered(), focused == i, active);
        if (look.fill == StripCellLook::Fill::Selection)
            draw.AddRectFilled(a, b, packed_colour(colours.selection(active)), 7.0f);
        else if (look.fill == StripCellLook::Fill::Hover)
            draw.AddRectFilled(a, b, packed_colour(colours.hover), 7.0f);
        if (look.outline) draw.AddRect(a, b, packed_colour(colours.accent), 7.0f, 0, 1.0f);
        row_interaction(context, index, e.is_dir && files.is_favourite(quill::join(folder, e.name)), requests, drops);
        ImGui::PopID();
        ImGui::PopID();

        // The picture, centred 41 below the strip's top.
        const float cx = x + kStripCell * 0.5f, cy = area.top + 41.0f;
        std::optional<ThumbTexture> picture;
        if (has_thumbnail(e.is_dir, e.name))
            picture = app.thumbs.get(quill::join(folder, e.name), change_stamp(e.size, e.modified), e.size);
        // A picture that is not there yet, or has no texture, falls through to the generic icon,
        // so the cell is never left blank.
        if (picture && picture->texture) {
            const Size2 s = fit_thumbnail(picture->width, picture->height);
            draw.AddImage(reinterpret_cast<ImTextureID>(picture->texture), ImVec2(cx - s.w / 2, cy - s.h / 2),
                          ImVec2(cx + s.w / 2, cy + s.h / 2));
        } else {
            constexpr float kBox = 51.2f;
            const Rect box{cx - kBox / 2, cy - kBox / 2, cx + kBox / 2, cy + kBox / 2};
            gui::paint_generic_icon(draw, box, e.is_dir, quill::extension(e.name),
                                    strip_icon_tint(e.name, e.hidden, app.analysis.current.ext_colours));
        }

        // The label: one line of at most 90, centred, 79 below the top.
        const auto seq = tab.seq_rows.find(index);
        // A row standing for a sequence shows the sequence's name, while selection, picture and
        // tint still go by the entry itself.
        const std::string label = gui::label(seq != tab.seq_rows.end() ? seq->second.name : e.name);
        constexpr float kSize = 12.0f;  // at 11.5 the thin strokes of "_" and "-" vanish on scaled glyphs
        const auto width_of = [font](std::string_view t) {
            return font->CalcTextSizeA(kSize, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x;
        };
        const std::string shown = end_ellipsis(label, 90.0f, width_of);
        const Rgba colour = selected ? strong : (e.hidden ? colours.weak_text : colours.text);
        // The shortened text is measured again to centre it: 60 wide around 152 starts at 122.
        // Rounding keeps the glyphs on whole pixels.
        draw.AddText(font, kSize, ImVec2(std::round(cx - width_of(shown) / 2), std::round(area.top + 79.0f)), packed_colour(colour), shown.c_str());
    }
    // Drops are settled once, after the loop has collected the targets of the drawn cells.
    take_drops(app, drops, requests);
}

}  // namespace quill
