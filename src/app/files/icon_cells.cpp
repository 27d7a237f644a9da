// The Icons layout's cells: a large icon or the file's picture, the link
// sign and colour dot, and a centred name of at most two lines.
#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/files/files_state.hpp"
#include "app/files/gallery.hpp"
#include "app/files/list_geometry.hpp"
#include "app/files/list_items.hpp"
#include "app/files/search.hpp"
#include "app/shell/format.hpp"
#include "base/path.hpp"
#include "base/utf8.hpp"
#include "gui/fonts.hpp"
#include "scan/categories.hpp"

namespace quill {

bool system_icon_fits(float icon_size) {
    // The icon square is 0.8 × the size: at most 48 points up to 60.
    return icon_size <= 60.0f;
}

// The smallest of the three factors wins, so the whole picture fits the square and a small one
// grows to at most twice its size. With size 96, a 400×200 picture gets 0.24 and becomes 96×48,
// while a 20×10 one gets 2 and becomes 40×20. A picture without width or height gives 0 before any
// division by it.
float thumbnail_scale(float width, float height, float size) {
    if (width <= 0 || height <= 0) return 0.0f;
    return std::min({size / width, size / height, 2.0f});
}

// The frame count follows a line feed, which wrap_two_lines takes as a forced break. If the name
// alone needs two lines, the count lands on a third and is joined to the second, which is then cut
// to the width.
std::string cell_name_text(const FolderEntry& entry, const SequenceRow* sequence) {
    if (sequence) return fmt::format("{}\n{}", drawn_name(sequence->name), count_text(sequence->sequence.count, "frame", "frames"));
    return drawn_name(entry.name);
}

namespace {

float width_of(float size, std::string_view s) { return text_width(size, s); }

// The longest beginning of `text` (whole characters) that fits, with "…".
std::string cut_with_ellipsis(std::string_view text, float width, float size) {
    if (width_of(size, text) <= width) return std::string(text);
    // The sign's width is counted at every step, so `fit` ends at the last character that still
    // leaves room for it. If not even the first character fits, `fit` stays 0 and "…" is returned
    // alone, even where that is wider than `width`.
    std::size_t pos = 0, fit = 0;
    while (pos < text.size()) {
        std::size_t next = pos;
        decode_utf8(text, next);
        if (width_of(size, std::string(text.substr(0, next)) + "…") > width) break;
        fit = next;
        pos = next;
    }
    return std::string(text.substr(0, fit)) + "…";
}

// Breaks one paragraph into lines: at the last space that lets a line fit,
// else inside the word.
void break_paragraph(std::string_view rest, float width, float size, std::vector<std::string>& lines) {
    // An empty paragraph still counts as a line: "a\n" gives two lines, the second one empty.
    if (rest.empty()) {
        lines.emplace_back();
        return;
    }
    while (!rest.empty()) {
        std::size_t pos = 0, fit = 0, space = std::string_view::npos;
        while (pos < rest.size()) {
            std::size_t next = pos;
            decode_utf8(rest, next);
            // The first character is taken even when it is too wide. Otherwise `fit` would stay 0,
            // nothing would leave `rest` and the outer loop would not end.
            if (fit > 0 && width_of(size, rest.substr(0, next)) > width) break;
            if (rest[pos] == ' ') space = pos;
            fit = next;
            pos = next;
        }
        std::size_t cut = fit;
        // Goes back to a space only when text is left over; a space at the very start is passed
        // over, since cutting there would give an empty line. With room for four equal characters,
        // "ab cd" has `fit` 4 and `space` 2, so the lines become "ab" and "cd".
        if (fit < rest.size() && space != std::string_view::npos && space > 0) cut = space;
        lines.emplace_back(rest.substr(0, cut));
        rest.remove_prefix(cut);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    }
}

}  // namespace

std::vector<std::string> wrap_two_lines(std::string_view text, float width, float size) {
    std::vector<std::string> lines;
    std::vector<std::size_t> starts;  // where each line begins in `text`
    std::size_t at = 0;
    while (true) {
        const std::size_t nl = text.find('\n', at);
        const std::string_view para = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        break_paragraph(para, width, size, lines);
        // Ends after the last paragraph, or as soon as a third line exists, which already sends
        // the text to the cut below.
        if (nl == std::string_view::npos || lines.size() > 2) break;
        at = nl + 1;
    }
    if (lines.size() <= 2) return lines;
    // The second line takes the rest of the text, cut to fit.
    std::string rest = lines[1];
    for (std::size_t i = 2; i < lines.size(); ++i) rest += (lines[i].empty() ? "" : " ") + lines[i];
    lines.resize(2);
    lines[1] = cut_with_ellipsis(rest + " ", width, size);
    // "…" takes three bytes in UTF-8, so " …" is the last four and the space sits at size − 4. In
    // "ab …", six bytes long, byte 2 goes and "ab…" remains.
    if (lines[1].size() >= 4 && lines[1].ends_with(" …")) lines[1].erase(lines[1].size() - 4, 1);
    return lines;
}

namespace {


// The names' font: a size the atlas holds, since a scaled-down atlas
// loses thin strokes such as underscores.
ImFont* name_font() { return gui::fonts().size13 ? gui::fonts().size13 : ImGui::GetFont(); }

}  // namespace

// Draws the grid rows from `first` up to but not including `end`, beginning at the ImGui cursor.
// Each cell takes the mouse through an invisible button and is then painted with the draw list.
// `hovered_out` is written only for a hovered cell and otherwise keeps the caller's value.
void icon_cells(const ListDrawContext& c, std::size_t first, std::size_t end, PaneRequests& out,
                std::vector<DropTarget>& drops, std::optional<std::uint32_t>& hovered_out) {
    if (!c.rows.tab || !c.rows.listing) return;
    const Tab& tab = *c.rows.tab;
    const EntryList& entries = *c.rows.listing;
    const unsigned per_row = std::max(1u, c.cells_per_row);
    const float S = c.icon_size;
    const ListColours& k = c.colours;
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const float width = ImGui::GetContentRegionAvail().x;
    std::optional<std::size_t> focused_position;
    if (tab.focused_name) focused_position = tab.position_of(*tab.focused_name);

    for (std::size_t r = first; r < end; ++r) {
        const ImVec2 row_at = ImGui::GetCursorScreenPos();
        // icon_grid takes 8 points off the available width before dividing it; 4 of them are this
        // left margin.
        const float grid_left = row_at.x + 4;
        for (unsigned col = 0; col < per_row; ++col) {
            const std::size_t position = r * per_row + col;
            if (position >= tab.order.size()) break;
            const std::uint32_t index = tab.order[position];
            // An index past the end of the listing is skipped before the PushID calls, so those
            // stay paired with the two PopID calls at the cell's end.
            if (index >= entries.size()) continue;
            const FolderEntry& e = entries[index];
            const auto seq_it = tab.seq_rows.find(index);
            const SequenceRow* seq = seq_it != tab.seq_rows.end() ? &seq_it->second : nullptr;
            const Rect cell{grid_left + col * c.cell_width + 3, row_at.y + 3, grid_left + (col + 1) * c.cell_width - 3,
                            row_at.y + c.cell_height - 3};
            ImGui::SetCursorScreenPos(ImVec2(cell.min_x, cell.min_y));
            ImGui::PushID("fcell");
            ImGui::PushID(static_cast<int>(position));
            // ImGui asserts on an invisible button of zero size, so each side is at least one
            // point.
            ImGui::InvisibleButton("cell", ImVec2(std::max(cell.width(), 1.0f), std::max(cell.height(), 1.0f)));
            const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup);
            const bool selected = tab.selection.contains(e.name);
            const ImVec2 a(cell.min_x, cell.min_y), b(cell.max_x, cell.max_y);
            if (selected)
                draw.AddRectFilled(a, b, packed_colour(k.selection(c.focused)), 7.0f);
            else if (hovered)
                draw.AddRectFilled(a, b, packed_colour(k.hover), 7.0f);
            if (c.focused && !selected && focused_position == position)
                draw.AddRect(a, b, packed_colour(k.accent), 7.0f, 0, 1.0f);

            const float sq_left = (cell.min_x + cell.max_x) / 2 - S / 2, sq_top = cell.min_y + 6;
            const Rect square{sq_left, sq_top, sq_left + S, sq_top + S};
            const std::string full = quill::join(c.rows.folder, e.name);
            // Stays false when the kind of file has no picture or none is available yet; the
            // item's icon then fills the square instead.
            bool pictured = false;
            if (c.thumbs && has_thumbnail(e.is_dir, e.name)) {
                if (auto pic = c.thumbs->get(full, change_stamp(e.size, e.modified), e.size)) {
                    const float scale = thumbnail_scale(pic->width, pic->height, S);
                    const float w = pic->width * scale, h = pic->height * scale;
                    const float x = sq_left + (S - w) / 2, y = sq_top + (S - h) / 2;
                    draw.AddRectFilled(ImVec2(x - 1, y - 1), ImVec2(x + w + 1, y + h + 1), packed_colour(k.heading_line), 2.0f);
                    draw.AddImage(reinterpret_cast<ImTextureID>(pic->texture), ImVec2(x, y), ImVec2(x + w, y + h));
                    pictured = true;
                }
            }
            if (!pictured) {
                // The icon leaves a tenth of the square free on each side: at S = 60 it is 48
                // points wide and starts 6 points in.
                const float inner = 0.8f * S, off = (S - inner) / 2;
                const Rect box{sq_left + off, sq_top + off, sq_left + off + inner, sq_top + off + inner};
                paint_item_icon(c.icons, draw, box, e, icon_tint(c.extension_colour, e), system_icon_fits(S));
            }
            if (e.is_link) {
                const std::string sign = gui::label("↪");
                // The sign's height is measured first, so that its bottom edge can sit 2 points
                // above the square's lower edge.
                const float h = ImGui::GetFont()->CalcTextSizeA(14.0f, 1e9f, 0.0f, sign.c_str()).y;
                draw.AddText(ImGui::GetFont(), 14.0f, ImVec2(sq_left + 0.1f * S, square.max_y - 2 - h),
                             packed_colour(k.selected_text), sign.c_str());
            }
            const Mark* mark = c.rows.marks ? c.rows.marks(full) : nullptr;
            if (mark && mark->colour) {
                const ImVec2 centre(square.max_x - 0.1f * S - 1, square.max_y - 0.1f * S - 1);
                // Grows with the icon between fixed limits: S = 32 gives about 5.6 points, while S
                // = 64 would give 11.3 and is held at 9.
                const float radius = std::clamp(0.176f * S, 3.5f, 9.0f);
                draw.AddCircleFilled(centre, radius, packed_colour(mark_colour(*mark->colour)), 20);
                draw.AddCircle(centre, radius, packed_colour(k.background), 20, 1.5f);
            }

            const Rgba name_colour = selected ? k.selected_text : (e.hidden ? k.weak_text : k.text);
            ImFont* font = name_font();
            ImGui::PushFont(font);
            const auto lines = wrap_two_lines(cell_name_text(e, seq), cell.width() - 10, font->FontSize);
            // With S = 64 and icon_grid's cell height of 116, the cell is 110 high inside its
            // 3-point inset. The name starts 6 + 64 + 6 = 76 points down, which leaves 34 for its
            // two lines.
            float y = square.max_y + 6;
            const float centre_x = (cell.min_x + cell.max_x) / 2;
            for (const std::string& line : lines) {
                const std::string t = gui::label(line);
                const ImVec2 m = font->CalcTextSizeA(font->FontSize, 1e9f, 0.0f, t.c_str());
                draw.AddText(font, font->FontSize, ImVec2(centre_x - m.x / 2, y), packed_colour(name_colour), t.c_str());
                y += m.y;
            }
            ImGui::PopFont();

            if (hovered) {
                hovered_out = index;
                std::string tip = e.is_dir ? drawn_name(e.name) : fmt::format("{}\n{}", drawn_name(e.name), format_size(e.size));
                if (mark) {
                    const std::string mt = mark_hover_text(*mark);
                    if (!mt.empty() || !mark->note.empty()) tip += "\n" + mt;
                }
                // The name goes in as an argument, not as the format, so a "%" in it is shown as
                // it is.
                ImGui::SetTooltip("%s", gui::label(tip).c_str());
            }
            const bool favourite = e.is_dir && c.is_favourite && c.is_favourite(full);
            row_interaction(c.rows, index, favourite, out, drops);
            ImGui::PopID();
            ImGui::PopID();
        }
        // Placing the cells has moved the cursor about. It returns to the row's start, and one
        // Dummy of full width then advances the layout by exactly `cell_height`, whatever the
        // cells held.
        ImGui::SetCursorScreenPos(row_at);
        ImGui::Dummy(ImVec2(std::max(width, 1.0f), c.cell_height));
    }
}

}  // namespace quill
