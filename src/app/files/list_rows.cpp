// The Details rows of a Files or Remote list (also the current folder's
// column of the Columns layout): group headings and item rows with their
// icon, mark, link sign, name or sequence text, tags, Size, Type and Date,
// and the texts and colours those cells share with the other layouts.
#include <imgui.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/files/files_env.hpp"
#include "app/files/list_geometry.hpp"
#include "app/files/list_items.hpp"
#include "app/files/search.hpp"
#include "app/shell/format.hpp"
#include "base/path.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"
#include "gui/fonts.hpp"
#include "gui/icon_cache.hpp"
#include "gui/theme.hpp"
#include "gui/widgets.hpp"
#include "scan/categories.hpp"

namespace quill {

// --- texts ---------------------------------------------------------------------

std::string drawn_name(std::string_view name) { return escape_control_chars(name); }

// A folder has no extension even when its name contains a dot, so "shots.v2" is not coloured or
// given an icon as a "v2" file.
std::string_view item_extension(const FolderEntry& entry) {
    return entry.is_dir ? std::string_view() : quill::extension(entry.name);
}

// Starts with two spaces because item_row paints it straight after the name. With 3 frames missing
// it ends in "  ⚠ 3 missing"; with none missing that part is empty.
std::string sequence_suffix_text(const SequenceRow& row) {
    const std::string missing =
        row.sequence.missing ? fmt::format("  ⚠ {} missing", group_thousands(row.sequence.missing)) : std::string();
    return fmt::format("  {}{}", sequence_range_text(row.sequence), missing);
}

namespace {

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is needed: std::toupper is undefined for negative values, which
    // bytes of non-ASCII UTF-8 become where char is signed.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

// A sequence is tested first because its row is drawn from an ordinary file entry, which would
// otherwise give the type of one frame.
std::string type_cell_text(const FolderEntry& entry, const SequenceRow* sequence) {
    if (sequence) {
        const std::string& suffix = sequence->sequence.suffix;
        // Takes what follows the last dot, so a suffix of "_v2.exr" gives "EXR".
        const std::size_t dot = suffix.rfind('.');
        const std::string ext = dot == std::string::npos ? std::string() : ascii_upper(suffix.substr(dot + 1));
        return fmt::format("{} sequence, {}", ext, count_text(sequence->sequence.count, "frame", "frames"));
    }
    if (entry.is_link) return fmt::format("Link to {}", lower(kind_name(entry.name, entry.is_dir)));
    return kind_name(entry.name, entry.is_dir);
}

// A sequence shows the total of its frames and a file its own size. A folder has a size only if
// the scan knows it by name; otherwise the text is empty and item_row paints nothing.
std::string size_cell_text(const FolderEntry& entry, const SequenceRow* sequence, const FolderSizes* scan_sizes) {
    if (sequence) return format_size(sequence->sequence.total_size);
    if (!entry.is_dir) return format_size(entry.size);
    if (scan_sizes)
        if (auto it = scan_sizes->find(entry.name); it != scan_sizes->end()) return format_size(it->second.first);
    return {};
}

std::string date_cell_text(const FolderEntry& entry, const SequenceRow* sequence) {
    // A sequence without a usable newest time falls through to the time of the entry that stands
    // for it. A time of 0 or less counts as unknown and gives an empty cell.
    if (sequence && sequence->newest > 0) return format_local_time(sequence->newest);
    if (entry.modified > 0) return format_local_time(entry.modified);
    return {};
}

// --- the row mapping --------------------------------------------------------------

RowSlot row_slot(const std::vector<GroupHeading>& groups, std::size_t row) {
    if (groups.empty()) return RowSlot{false, 0, row};
    // The last group i whose heading row (first + i) is at most `row`.
    std::size_t lo = 0, hi = groups.size();
    // On exit `lo` is the number of groups whose heading is at or above the row, so the group
    // wanted is lo - 1.
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (groups[mid].first + mid <= row)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The row lies before the first heading, so no heading has shifted it yet.
    if (lo == 0) return RowSlot{false, 0, row};
    const std::size_t i = lo - 1;
    if (groups[i].first + i == row) return RowSlot{true, i, 0};
    // Takes off the i + 1 headings above this row, the group's own included.
    return RowSlot{false, i, row - (i + 1)};
}

// A group runs up to the start of the next one, and the last group to the end of the order. Starts
// of 0 and 3 with 5 items give 3 and 2. An order shorter than a group's start gives 0 instead of
// wrapping around below zero.
std::size_t group_item_count(const std::vector<GroupHeading>& groups, std::size_t group, std::size_t order_length) {
    if (group >= groups.size()) return 0;
    const std::size_t end = group + 1 < groups.size() ? groups[group + 1].first : order_length;
    return end > groups[group].first ? end - groups[group].first : 0;
}

// --- the draw context ---------------------------------------------------------------

namespace {

// Red is in the lowest byte and alpha in the highest, so 0xFF3C14C8 becomes red 200, green 20,
// blue 60, alpha 255.
Rgba unpacked(std::uint32_t c) {
    return Rgba{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c >> 16),
                static_cast<std::uint8_t>(c >> 24)};
}

}  // namespace

// Gathers what the rows need for drawing. The context holds pointers into `app`, also inside its
// two lambdas, so it must not outlive it. The columns are not filled in here, and item_row draws
// cells only for the columns it finds.
ListDrawContext list_draw_context(FilesEnv& app, std::size_t pane, bool focused) {
    ListDrawContext c;
    c.rows = row_context(app, pane);
    c.colours = current_list_colours();
    c.row_height = row_height(app.files.prefs.density);
    c.stripes = app.effective_settings().stripes;
    c.focused = focused;
    c.icons = &app.icons;
    const auto* colours = &app.analysis.current.ext_colours;
    c.extension_colour = [colours](std::string_view ext) -> std::optional<Rgba> {
        if (auto it = colours->find(std::string(ext)); it != colours->end()) return unpacked(it->second);
        return std::nullopt;
    };
    const FilesState* files = &app.files;
    c.is_favourite = [files](std::string_view path) { return files->is_favourite(path); };
    c.thumbs = &app.thumbs;
    c.icon_size = app.files.prefs.icon_size;
    if (pane < app.files.panes.size() && app.files.panes[pane].view == FView::Columns) c.columns_layout = true;
    const Palette& p = current_palette();
    c.strong_text = p.active.fg;
    c.warning = p.dark ? Rgba{255, 170, 60} : Rgba{196, 106, 0};
    return c;
}

// --- shared painting ----------------------------------------------------------------

Rgba icon_tint(const std::function<std::optional<Rgba>(std::string_view)>& colour_of, const FolderEntry& entry) {
    if (entry.hidden) return Rgba{120, 120, 120};
    const std::string_view ext = item_extension(entry);
    if (colour_of) {
        if (auto c = colour_of(ext)) return *c;
        const std::string lower = quill::lower(ext);
        if (lower != ext)
            if (auto c = colour_of(lower)) return *c;
    }
    return Rgba{160, 160, 160};
}

// Without an icon cache, or when system icons are not wanted, the generic icon is drawn, so a null
// `icons` is allowed.
void paint_item_icon(gui::IconCache* icons, ImDrawList& draw, const Rect& box, const FolderEntry& entry, Rgba tint,
                     bool system_icon) {
    const std::string_view ext = item_extension(entry);
    if (icons && system_icon)
        gui::icon_texture(*icons, draw, box, entry.is_dir, ext, tint);
    else
        gui::paint_generic_icon(draw, box, entry.is_dir, ext, tint);
}

void paint_chevron(ImDrawList& draw, float right, float mid, Rgba colour) {
    // Spans 9 to 13 pixels left of the column's edge. item_row ends the name 18 pixels before that
    // edge, which leaves a gap of 5.
    const ImVec2 points[3] = {ImVec2(right - 13, mid - 4), ImVec2(right - 9, mid), ImVec2(right - 13, mid + 4)};
    draw.AddPolyline(points, 3, packed_colour(colour), 0, 1.3f);
}

float text_width(float size, std::string_view text) {
    const std::string t(text);
    // The huge maximum width and the wrap width of 0 make ImGui measure the text as one unbroken
    // line. The copy above supplies the terminating null that c_str needs.
    return ImGui::GetFont()->CalcTextSizeA(size, 1e9f, 0.0f, t.c_str()).x;
}

// Measures with text_width, which uses the same font as paint_text, so a label that fits here also
// fits when painted at the same size.
std::string fitted_label(const std::string& label, float size, float room) {
    return middle_ellipsis(label, room, [size](std::string_view t) { return text_width(size, t); });
}

// Paints `text` (already a label) left-aligned at x, centred on `mid`.
float paint_text(ImDrawList& draw, float size, float x, float mid, Rgba colour, const std::string& text) {
    ImFont* font = ImGui::GetFont();
    const ImVec2 t = font->CalcTextSizeA(size, 1e9f, 0.0f, text.c_str());
    draw.AddText(font, size, ImVec2(x, mid - t.y / 2), packed_colour(colour), text.c_str());
    return t.x;
}

namespace {

constexpr float kRowFont = 13.0f;

void heading_row(const ListDrawContext& c, ImDrawList& draw, std::size_t group, float width) {
    const Tab& tab = *c.rows.tab;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // Painting through the draw list does not move the cursor; this reserves the row's height so
    // the next row starts below it.
    ImGui::Dummy(ImVec2(width, c.row_height));
    const float left = at.x, right = at.x + width;
    const float line_y = at.y + c.row_height / 2 + 2;
    const float title_w = paint_text(draw, 12.5f, left + 10, line_y, c.colours.accent, gui::label(drawn_name(tab.groups[group].label)));
    const std::string count =
        fmt::format("({})", group_thousands(group_item_count(tab.groups, group, tab.order.size())));
    const float count_x = left + 10 + title_w + 6;
    const float count_w = paint_text(draw, 11.5f, count_x, line_y, c.colours.weak_text, count);
    const float start = count_x + count_w + 14, end = right - 10;
    // A long title can use up the whole width, in which case the line is left out rather than
    // drawn backwards.
    if (start < end) draw.AddLine(ImVec2(start, line_y), ImVec2(end, line_y), packed_colour(c.colours.heading_line), 1.0f);
}

void item_row(const ListDrawContext& c, ImDrawList& draw, std::size_t position, float width, PaneRequests& out,
              std::vector<DropTarget>& drops, std::optional<std::uint32_t>& hovered_out) {
    const Tab& tab = *c.rows.tab;
    const EntryList& entries = *c.rows.listing;
    const std::uint32_t index = tab.order[position];
    // An order entry pointing past the listing still takes up a full row, so the rows below keep
    // their places. The return comes before PushID, so the ID stack stays balanced.
    if (index >= entries.size()) {
        ImGui::Dummy(ImVec2(width, c.row_height));
        return;
    }
    const FolderEntry& e = entries[index];
    const auto seq_it = tab.seq_rows.find(index);
    const SequenceRow* seq = seq_it != tab.seq_rows.end() ? &seq_it->second : nullptr;

    // Every row's button is called "frow", so the entry index is what makes its ID unique.
    ImGui::PushID(static_cast<int>(index));
    // ImGui does not accept an invisible button of zero width, hence the minimum of 1.
    ImGui::InvisibleButton("frow", ImVec2(std::max(width, 1.0f), c.row_height));
    // Keeps the row highlighted while a popup such as its context menu is open over the list.
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup);
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const float top = a.y, bottom = b.y, mid = (top + bottom) / 2;
    const bool selected = tab.selection.contains(e.name);
    const ListColours& k = c.colours;

    // Background and focus outline.
    const ImVec2 in_a(a.x + 2, a.y + 0.5f), in_b(b.x - 2, b.y - 0.5f);
    // One background at most: selection wins over hover, and hover over the stripe. Stripes follow
    // the position in the order, so headings do not count in the pattern.
    if (selected)
        draw.AddRectFilled(in_a, in_b, packed_colour(k.selection(c.focused)), 5.0f);
    else if (hovered)
        draw.AddRectFilled(in_a, in_b, packed_colour(k.hover), 5.0f);
    else if (c.stripes && position % 2 == 1)
        draw.AddRectFilled(a, b, packed_colour(k.stripe));
    // Shows where the keyboard focus is when its row is not selected. Both selection and focus are
    // matched by name, not by index.
    if (c.focused && !selected && tab.focused_name && *tab.focused_name == e.name)
        draw.AddRect(in_a, in_b, packed_colour(k.accent), 5.0f, 0, 1.0f);

    const Rgba main = selected ? k.selected_text : (e.hidden ? k.weak_text : k.text);
    const Rgba secondary = selected ? k.selected_text : k.weak_text;
    const std::string full = quill::join(c.rows.folder, e.name);
    const Mark* mark = c.rows.marks ? c.rows.marks(full) : nullptr;

    float left = a.x;
    for (const ListColumn& col : c.columns) {
        const float right = left + col.width;
        switch (col.kind) {
            case ColumnKind::Name: {
                const Rect icon{left + 10, mid - 8, left + 26, mid + 8};
                paint_item_icon(c.icons, draw, icon, e, icon_tint(c.extension_colour, e), true);
                if (mark) paint_mark_dot(draw, icon, *mark, selected ? k.selection(c.focused) : k.background);
                if (e.is_link) {
                    const std::string sign = gui::label("↪");
                    const float h = ImGui::GetFont()->CalcTextSizeA(10.0f, 1e9f, 0.0f, sign.c_str()).y;
                    draw.AddText(ImGui::GetFont(), 10.0f, ImVec2(icon.min_x - 3, icon.max_y + 2 - h),
                                 packed_colour(c.strong_text), sign.c_str());
                }
                const bool chevron = c.columns_layout && e.is_dir;
                if (chevron) paint_chevron(draw, right, mid, secondary);
                // The name, suffix and tags must end before this edge, which is further in when a
                // chevron is drawn.
                const float end = right - (chevron ? 18.0f : 6.0f);
                draw.PushClipRect(ImVec2(left + 33, top), ImVec2(end, bottom), true);
                float x = left + 33;
                // A name too long for the column gives way in its middle,
                // before a sequence's frame range does.
                const std::string suffix = seq ? gui::label(sequence_suffix_text(*seq)) : std::string();
                const float suffix_w = suffix.empty() ? 0.0f : text_width(kRowFont, suffix);
                // The suffix's width is set aside first. In a column 300 wide without a chevron,
                // the text runs from 33 to 294, so a suffix of 90 leaves 171 for the name.
                x += paint_text(draw, kRowFont, x, mid, main,
                                fitted_label(gui::label(drawn_name(seq ? seq->name : e.name)), kRowFont,
                                             end - x - suffix_w));
                if (seq) {
                    // The warning colour gives way on a selected row, where the text colour has to
                    // suit the selection.
                    const Rgba colour = seq->sequence.missing && !selected ? c.warning : secondary;
                    x += paint_text(draw, kRowFont, x, mid, colour, suffix);
                }
                if (mark) paint_tags_and_note(draw, x + 8, mid, *mark, secondary);
                draw.PopClipRect();
                break;
            }
            case ColumnKind::Size: {
                const std::string text = size_cell_text(e, seq, c.rows.scan_sizes);
                if (!text.empty()) {
                    // A folder's size comes from the scan: drawn in the secondary colour.
                    const Rgba colour = e.is_dir && !seq ? secondary : main;
                    // Right-aligned, 10 pixels in from the edge, so the ends of the sizes line up.
                    paint_text(draw, kRowFont, right - 10 - text_width(kRowFont, text), mid, colour, text);
                }
                break;
            }
            case ColumnKind::Type:
                draw.PushClipRect(ImVec2(left + 6, top), ImVec2(right - 6, bottom), true);
                paint_text(draw, kRowFont, left + 8, mid, secondary, gui::label(type_cell_text(e, seq)));
                draw.PopClipRect();
                break;
            case ColumnKind::Date: {
                const std::string text = date_cell_text(e, seq);
                if (!text.empty()) paint_text(draw, kRowFont, left + 8, mid, secondary, text);
                break;
            }
        }
        left = right;
    }

    // Written only by a hovered row, so the caller has to clear it before drawing.
    if (hovered) hovered_out = index;
    const bool favourite = e.is_dir && c.is_favourite && c.is_favourite(full);
    // Called before PopID, so that widget IDs made inside it belong to this row.
    row_interaction(c.rows, index, favourite, out, drops);
    ImGui::PopID();
}

}  // namespace

// Draws visible rows `first` up to but not including `end`, counted with headings, so a caller can
// pass just the part scrolled into view. Each row takes the same height whichever branch draws it.
void details_rows(const ListDrawContext& c, std::size_t first, std::size_t end, PaneRequests& out,
                  std::vector<DropTarget>& drops, std::optional<std::uint32_t>& hovered) {
    if (!c.rows.tab || !c.rows.listing) return;
    const Tab& tab = *c.rows.tab;
    // The total is items plus headings: 5 items in 2 groups make 7 rows.
    end = std::min(end, tab.order.size() + tab.groups.size());
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const float width = ImGui::GetContentRegionAvail().x;
    for (std::size_t r = first; r < end; ++r) {
        const RowSlot slot = row_slot(tab.groups, r);
        if (slot.heading)
            heading_row(c, draw, slot.group, width);
        else if (slot.position < tab.order.size())
            item_row(c, draw, slot.position, width, out, drops, hovered);
        else
            ImGui::Dummy(ImVec2(width, c.row_height));
    }
}

}  // namespace quill
