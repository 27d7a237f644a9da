/*
 * Paints one line of the folder tree, and the header above it, straight into ImGui draw lists.
 * Both take their cells from the column set column_title builds, so header and values line up as
 * long as they are given the same settings and width. paint_tree_row only draws and hands back the
 * arrow's rectangle, leaving clicks to the caller, while list_header handles its own clicks and
 * passes them to pick_tree_sort. That changes the page's sort state and drops its cached rows, so
 * the list is built again in the new order.
 */
#include "app/analysis/tree_row.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/analysis/analysis_env.hpp"
#include "base/path.hpp"
#include "gui/theme.hpp"
#include "app/shell/format.hpp"
#include "gui/fonts.hpp"
#include "gui/widgets.hpp"

namespace quill {
namespace {

// Alpha is scaled along with the colour, so a factor of 0.6 turns 200 into 120 and an opaque 255
// into 153: the text gets both darker and more transparent. The clamp comes before the cast
// because converting an out-of-range float to a byte is undefined.
Rgba scaled(Rgba c, float f) {
    auto s = [f](std::uint8_t v) { return static_cast<std::uint8_t>(std::clamp(v * f, 0.0f, 255.0f)); };
    return Rgba{s(c.r), s(c.g), s(c.b), s(c.a)};
}

Rgba from_style(ImGuiCol which) {
    ImVec4 v = ImGui::GetStyle().Colors[which];
    // Adding 0.5 rounds to the nearest byte instead of cutting off: 0.5 becomes 128, not 127.
    auto b = [](float x) { return static_cast<std::uint8_t>(std::clamp(x, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return Rgba{b(v.x), b(v.y), b(v.z), b(v.w)};
}

ImFont* row_font() {
    // The 13-point font may be absent; the current ImGui font then takes its place, so callers
    // needn't test for null.
    ImFont* f = gui::fonts().size13;
    return f ? f : ImGui::GetFont();
}

}  // namespace

std::uint32_t packed(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

std::vector<TreeColumn> column_title(const Settings& s, float available_width) {
    std::vector<TreeColumn> cols;
    cols.push_back({"Size", TreeSort::Size, 80});
    if (s.col_percent) cols.push_back({"% of parent", TreeSort::Size, 120});
    if (s.col_files) cols.push_back({"Files", TreeSort::Files, 80});
    if (s.col_modified) cols.push_back({"Last change", TreeSort::LastChange, 130});
    // The fixed columns are taken off first and Name gets the rest. With every column on, a width
    // of 800 leaves 390 for Name; a width of 500 would leave 90, so Name takes 160 and the row
    // runs wider than the space given.
    float rest = available_width;
    for (const TreeColumn& c : cols) rest -= c.width;
    // Name must stay first: paint_tree_row takes columns[0] as the name's column, and list_header
    // aligns the first title to the left.
    cols.insert(cols.begin(), TreeColumn{"Name", TreeSort::Name, std::max(rest, 160.0f)});
    return cols;
}

Rgba dimmed_tint(Rgba c) {
    // Weighted brightness squeezed into a narrow dark band: black gives 26 and white 66, so faded
    // icons still differ slightly from each other.
    const float level = (0.299f * c.r + 0.587f * c.g + 0.114f * c.b) * 0.16f + 26.0f;
    const auto v = static_cast<std::uint8_t>(std::min(level, 255.0f));
    return Rgba{v, v, v, 255};
}

Rect paint_tree_row(AnalysisEnv& app, ImDrawList& draw, const Rect& row, const TreeRow& data, bool selected,
                         bool hovered, bool striped) {
    const Settings& s = app.effective_settings();
    const Palette& pal = current_palette();
    const ImVec2 lo(row.min_x, row.min_y), hi(row.max_x, row.max_y);
    // Background.
    if (selected) draw.AddRectFilled(lo, hi, packed(pal.selection_fill), 2.0f);
    else if (hovered) draw.AddRectFilled(lo, hi, packed(pal.hovered.weak_fill), 2.0f);
    else if (striped && s.stripes) draw.AddRectFilled(lo, hi, packed(pal.faint_bg));
    // Text colours.
    const Rgba normal = from_style(ImGuiCol_Text);
    // Selection is tested before dimming, so a selected row that is also faint keeps the readable
    // selection colour.
    Rgba name_colour = normal, other_colour = pal.weak_text;
    if (selected) name_colour = other_colour = pal.selection_outline;
    else if (data.dim) name_colour = other_colour = scaled(pal.weak_text, 0.6f);
    const Rgba size_colour = name_colour;

    ImFont* font = row_font();
    const float font_size = 13.0f;
    const float yc = (row.min_y + row.max_y) * 0.5f;
    const float text_y = yc - font_size * 0.5f - 1.0f;
    // Worked out again from the row's own width for every row, so a changed setting or window size
    // shows at once.
    const auto columns = column_title(s, row.width());

    // Disclosure triangle.
    const float x0 = row.min_x + 4.0f + data.depth * 16.0f;
    const float cx = x0 + 6.0f;
    // Filled in for files as well, though they get no triangle, so the caller has to check for a
    // folder before treating a click here as one on the arrow.
    Rect disclosure{cx - 7.0f, yc - 10.0f, cx + 7.0f, yc + 10.0f};
    if (data.is_dir) {
        if (data.expanded)
            draw.AddTriangleFilled(ImVec2(cx - 4, yc - 2), ImVec2(cx + 4, yc - 2), ImVec2(cx, yc + 3), packed(name_colour));
        else
            draw.AddTriangleFilled(ImVec2(cx - 2, yc - 4), ImVec2(cx + 3, yc), ImVec2(cx - 2, yc + 4), packed(name_colour));
    }
    // Icon: the system's for the type, else a drawn one tinted by the row.
    const Rgba tint = data.dim ? dimmed_tint(data.colour) : data.colour;
    const ImVec2 ilo(x0 + 14.0f, yc - 8.0f);
    gui::icon_texture(app.icons, draw, Rect{ilo.x, ilo.y, ilo.x + 16.0f, ilo.y + 16.0f}, data.is_dir,
                      data.is_dir ? std::string_view() : extension(data.name), tint);
    // Name, clipped 6 points before the end of its column.
    const float name_end = row.min_x + columns[0].width;
    // A name too long for its column is cut in its middle, with "…".
    const float name_x = x0 + 35.0f;
    // Control characters are escaped before measuring, so the width tested is that of the text
    // drawn. Deep nesting can push the start past the column's end, and the room is then held at
    // 0.
    const std::string name = middle_ellipsis(gui::label(escape_control_chars(data.name)),
                                             std::max(0.0f, name_end - 6.0f - name_x), [&](std::string_view t) {
                                                 return font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, t.data(),
                                                                            t.data() + t.size()).x;
                                             });
    // The right edge never falls left of the start. In a 160 wide column at depth 10 the name
    // starts at 199 and the column's limit is 154, so the clip has no width and the name is hidden
    // instead of spilling into the next column.
    const ImVec4 clip(name_x, row.min_y, std::max(name_x, name_end - 6.0f), row.max_y);
    draw.AddText(font, font_size, ImVec2(name_x, text_y), packed(name_colour), name.data(), name.data() + name.size(),
                 0.0f, &clip);
    // A folder that couldn't be listed says so after its name.
    if (data.unreadable) {
        const float w = font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, name.c_str()).x;
        const char* mark = "\u26A0 couldn't be read";
        // Shares the name's clip, so a name that fills its column leaves no room for the mark.
        draw.AddText(font, font_size, ImVec2(name_x + w + 8.0f, text_y), packed(pal.warning_text), mark, nullptr, 0.0f,
                     &clip);
    }
    // Spinner.
    if (data.busy) {
        const float w = font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, name.c_str()).x;
        // Follows the name but is held inside the column, so a long name can't push it over the
        // size.
        const float sx = std::min(name_x + w + 12.0f, name_end - 14.0f);
        draw_spinner(draw, sx, yc, 12.0f, packed(other_colour));
    }
    // The other columns.
    float left = name_end;
    for (std::size_t i = 1; i < columns.size(); ++i) {
        const TreeColumn& col = columns[i];
        const float right = left + col.width;
        std::string text;
        Rgba colour = other_colour;
        // Columns are told apart by title, since "Size" and "% of parent" carry the same sort key.
        // A title changed in column_title must be changed here, in header_hint and in list_header
        // too.
        if (col.title == "Size") {
            text = format_size(data.size);
            colour = size_colour;
        } else if (col.title == "Files") {
            if (data.is_dir) text = group_thousands(data.files);
        } else if (col.title == "% of parent") {
            // Without a parent, or with an empty one, the share is 0, which avoids dividing by
            // zero. An entry of 250 in a parent of 1000 gets a bar of 14 out of 56 and the text
            // 25.0%.
            const double share = data.parent_size == 0 ? 0.0 : static_cast<double>(data.size) / data.parent_size;
            const ImVec2 tlo(left + 6.0f, yc - 5.0f);
            draw.AddRectFilled(tlo, ImVec2(tlo.x + 56.0f, tlo.y + 10.0f), packed(pal.faint_bg), 2.0f);
            // Only the bar is capped at the full width; the text shows the share as worked out.
            const float bar = 56.0f * static_cast<float>(std::min(share, 1.0));
            if (bar > 0)
                draw.AddRectFilled(tlo, ImVec2(tlo.x + bar, tlo.y + 10.0f),
                                   data.is_dir ? IM_COL32(90, 140, 220, 255) : packed(tint), 2.0f);
            text = fmt::format("{:.1f}%", share * 100.0);
        } else if (col.title == "Last change") {
            if (data.modified > 0) text = format_local_time(data.modified);
        }
        // A file's count and an unknown time leave the text empty, so their cells stay blank.
        if (!text.empty()) {
            const float w = font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, text.c_str()).x;
            draw.AddText(font, font_size, ImVec2(right - 8.0f - w, text_y), packed(colour), text.c_str());
        }
        left = right;
    }
    return disclosure;
}

void pick_tree_sort(AnalysisPage& page, TreeSort key) {
    if (page.sort_column == key) {
        page.sort_descending = !page.sort_descending;
    } else {
        page.sort_column = key;
        // A newly picked key starts with the largest or newest first, names with A. Picking Size
        // after Name gives descending, and picking Size again ascending.
        page.sort_descending = key != TreeSort::Name;
    }
    page.view.tree_rows.reset();  // listed again in the new order
}

namespace {
std::string_view header_hint(std::string_view title) {
    if (title == "Name") return "File or folder name";
    if (title == "Size") return "Total size of everything inside (the files' own sizes, not space on disk)";
    if (title == "% of parent") return "Share of the folder this item is in";
    if (title == "Files") return "How many files are inside, counting subfolders";
    return "The most recent change to anything inside";
}
}  // namespace

void list_header(const std::vector<TreeColumn>& columns, AnalysisPage* sorting) {
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = 20.0f;
    const Palette& pal = current_palette();
    float total = 0;
    for (const TreeColumn& c : columns) total += c.width;
    // Fills the wider of the columns and the free space, so the band has no gap at the right and
    // none under columns that run over.
    draw.AddRectFilled(p, ImVec2(p.x + std::max(total, ImGui::GetContentRegionAvail().x), p.y + h), packed(pal.faint_bg));
    ImFont* font = row_font();
    const float size = 13.0f;
    float left = p.x;
    std::optional<TreeSort> picked;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const TreeColumn& c = columns[i];
        ImGui::SetCursorScreenPos(ImVec2(left, p.y));
        // The buttons share the label "hdr", so the column index is what gives each its own ImGui
        // ID.
        ImGui::PushID(static_cast<int>(i));
        // ImGui doesn't accept an invisible button of zero width, hence the minimum of 1.
        const bool clicked = ImGui::InvisibleButton("hdr", ImVec2(std::max(c.width, 1.0f), h));
        ImGui::PopID();
        const bool hovered = ImGui::IsItemHovered();
        if (hovered)
            hover_text(sorting ? fmt::format("{}. Click to sort.", header_hint(c.title)) : std::string(header_hint(c.title)));
        // Kept until the loop ends, so every cell of this frame is drawn with the same sort state.
        if (clicked && sorting) picked = c.sort;
        std::string title = c.title;
        // "% of parent" sorts by the same key as "Size"; leaving it out keeps the arrow on one
        // column.
        if (sorting && c.sort == sorting->sort_column && c.title != "% of parent")
            title += sorting->sort_descending ? " \u23F7" : " \u23F6";
        title = gui::label(title);
        const Rgba colour = sorting && hovered ? pal.hovered.fg : pal.noninteractive.fg;
        const float ty = p.y + (h - font->CalcTextSizeA(size, FLT_MAX, 0.0f, title.c_str()).y) / 2;
        if (i == 0) {
            draw.AddText(font, size, ImVec2(left + 6.0f, ty), packed(colour), title.c_str());
        } else {
            const float w = font->CalcTextSizeA(size, FLT_MAX, 0.0f, title.c_str()).x;
            draw.AddText(font, size, ImVec2(left + c.width - 8.0f - w, ty), packed(colour), title.c_str());
        }
        left += c.width;
    }
    // The cells moved the cursor about, so it goes back to the start and one Dummy claims the
    // header's whole area; what follows is then laid out below it.
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y));
    ImGui::Dummy(ImVec2(std::max(0.0f, left - p.x), h));
    // `picked` is set only when `sorting` isn't null, so the dereference holds.
    if (picked) pick_tree_sort(*sorting, *picked);
}

}  // namespace quill
