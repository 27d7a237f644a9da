// The list colours, the colour marks with their tags and notes, the four
// layout glyphs and the Show button of the lists.
#include <imgui.h>

#include <algorithm>
#include <array>

#include "app/files/list_items.hpp"
#include "app/places/marks_menu.hpp"
#include "gui/fonts.hpp"
#include "gui/theme.hpp"
#include "scan/categories.hpp"

namespace quill {

std::uint32_t packed_colour(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

// The colours are given by position, ten in each list, so both lists must keep the same order and
// change together when a field of ListColours is added or moved.
ListColours list_colours(bool dark) {
    if (dark)
        return ListColours{{38, 39, 43},    {41, 42, 47},    {54, 56, 61},  {49, 51, 57},
                           {77, 142, 247},  {220, 221, 224}, {150, 153, 161}, {244, 245, 247},
                           {44, 69, 110},   {58, 61, 68}};
    return ListColours{{255, 255, 255}, {247, 248, 250}, {214, 216, 221}, {236, 238, 242},
                       {31, 99, 214},   {31, 34, 39},    {95, 100, 109},  {11, 12, 14},
                       {211, 226, 251}, {226, 228, 233}};
}

ListColours current_list_colours() { return list_colours(current_palette().dark); }

Rgba mark_colour(std::uint8_t index) { return mark_colour_entry(index).rgb; }

// A mark that has only tags or a note draws nothing here. The dot is centred one point inside the
// icon's lower right corner, and the ring goes on top of it to set it off from the icon.
void paint_mark_dot(ImDrawList& draw, const Rect& icon, const Mark& mark, Rgba ring) {
    if (!mark.colour) return;
    const float radius = mark_dot_radius(icon.width());
    const ImVec2 centre(icon.max_x - 1.0f, icon.max_y - 1.0f);
    draw.AddCircleFilled(centre, radius, packed_colour(mark_colour(*mark.colour)), 20);
    draw.AddCircle(centre, radius, packed_colour(ring), 20, 1.5f);
}

namespace {

// Both the note sign and the hover text use this test, so a note made only of spaces, tabs and
// line ends counts as none in both places.
bool has_text(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r'; });
}

Rgba at_strength(Rgba c, float strength) {
    c.a = static_cast<std::uint8_t>(static_cast<float>(c.a) * strength + 0.5f);
    return c;
}

}  // namespace

// Draws from `left` to the right and returns the width used, or 0 when there was nothing to draw.
// The 4-point gap comes only between items: two tags with texts 20 and 30 wide take 28 + 4 + 38 =
// 70 points, and a note sign 10 wide brings that to 84.
float paint_tags_and_note(ImDrawList& draw, float left, float centre_y, const Mark& mark, Rgba colour) {
    ImFont* font = ImGui::GetFont();
    constexpr float size = 11.0f;
    float x = left;
    bool any = false;
    for (const std::string& tag : mark.tags) {
        if (any) x += 4.0f;
        const std::string text = gui::label("#" + tag);
        const ImVec2 t = font->CalcTextSizeA(size, 1e9f, 0.0f, text.c_str());
        const float w = t.x + 8.0f, h = t.y + 2.0f;
        draw.AddRect(ImVec2(x, centre_y - h / 2), ImVec2(x + w, centre_y + h / 2), packed_colour(at_strength(colour, 0.6f)),
                     6.0f, 0, 1.0f);
        draw.AddText(font, size, ImVec2(x + 4.0f, centre_y - t.y / 2), packed_colour(colour), text.c_str());
        x += w;
        any = true;
    }
    if (has_text(mark.note)) {
        if (any) x += 4.0f;
        const std::string sign = gui::label("📝");
        const ImVec2 t = font->CalcTextSizeA(size, 1e9f, 0.0f, sign.c_str());
        draw.AddText(font, size, ImVec2(x, centre_y - t.y / 2), packed_colour(colour), sign.c_str());
        x += t.x;
    }
    return x - left;
}

// Tags come first, as in "#a #b", and the note follows after a line feed. The result is empty only
// when there are no tags and the note is blank.
std::string mark_hover_text(const Mark& mark) {
    std::string tags;
    for (const std::string& t : mark.tags) {
        if (!tags.empty()) tags += ' ';
        tags += "#" + t;
    }
    if (has_text(mark.note)) return tags + "\n" + mark.note;
    return tags;
}

// Only the rectangle's centre is used: the offsets are fixed points, at most 6 sideways and 5 up
// or down, so the glyph does not scale with `rect`.
void layout_glyph(FView layout, ImDrawList& draw, const Rect& rect, Rgba colour) {
    const float cx = (rect.min_x + rect.max_x) / 2, cy = (rect.min_y + rect.max_y) / 2;
    const std::uint32_t c = packed_colour(colour);
    auto line = [&](float x0, float y0, float x1, float y1) {
        draw.AddLine(ImVec2(cx + x0, cy + y0), ImVec2(cx + x1, cy + y1), c, 1.2f);
    };
    auto fill = [&](float x0, float y0, float x1, float y1) {
        draw.AddRectFilled(ImVec2(cx + x0, cy + y0), ImVec2(cx + x1, cy + y1), c, 1.0f);
    };
    switch (layout) {
        case FView::Details:
            for (float y : {-4.0f, 0.0f, 4.0f}) line(-6, y, 6, y);
            break;
        case FView::Icons:
            fill(-6, -5, -1, -1);
            fill(1, -5, 6, -1);
            fill(-6, 1, -1, 5);
            fill(1, 1, 6, 5);
            break;
        case FView::Columns:
            // The stroke lies inside the rectangle.
            draw.AddRect(ImVec2(cx - 6 + 0.6f, cy - 5 + 0.6f), ImVec2(cx + 6 - 0.6f, cy + 5 - 0.6f), c, 1.0f, 0, 1.2f);
            line(-2, -5, -2, 5);
            line(2, -5, 2, 5);
            break;
        case FView::Gallery:
            fill(-6, -5, 6, 1);
            fill(-6, 2.5f, -3, 5);
            fill(-1.5f, 2.5f, 1.5f, 5);
            fill(3, 2.5f, 6, 5);
            break;
    }
}

namespace {

// The kind picker: All, then one check per kind of file.
void kinds_picker(std::uint16_t mask, std::optional<std::uint16_t>& request) {
    // `request` is written only when something is clicked and otherwise keeps the caller's value.
    // A mask of 0 means no filter, so All is the selected entry then.
    if (ImGui::Selectable(gui::label("All kinds").c_str(), mask == 0)) request = 0;
    ImGui::Separator();
    // Counts from 0 up to Other, so a kind placed after Other in the enum would get no check.
    for (unsigned i = 0; i <= static_cast<unsigned>(FileCategory::Other); ++i) {
        const auto cat = static_cast<FileCategory>(i);
        // With no filter every check is off, although all kinds are shown. Ticking one then
        // narrows the list to that kind alone, and unticking the last one brings the mask back to
        // 0, which is All again.
        bool on = mask != 0 && (mask & category_bit(cat)) != 0;
        std::string word(category_word(cat));
        if (!word.empty()) word[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[0])));
        if (ImGui::Checkbox(gui::label(word).c_str(), &on))
            request = static_cast<std::uint16_t>(on ? (mask | category_bit(cat)) : (mask & ~category_bit(cat)));
    }
}

}  // namespace

// Returns whether the picker is open in this frame, not whether the button was clicked. A choice
// arrives through `request`; `mask` itself is not changed here.
bool kinds_button(std::string_view label, std::uint16_t mask, std::optional<std::uint16_t>& request) {
    const bool lit = mask != 0;
    if (lit) {
        const Palette& p = current_palette();
        const std::uint32_t fill = packed_colour(p.selection_fill);
        ImGui::PushStyleColor(ImGuiCol_Button, fill);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
        ImGui::PushStyleColor(ImGuiCol_Text, packed_colour(p.selection_outline));
    }
    const bool clicked = ImGui::Button(gui::label(label).c_str());
    // Undoes the three pushes above right after the button, so the tooltip and the popup keep
    // their normal colours. `lit` is fixed at the start, which keeps pushes and pops equal.
    if (lit) ImGui::PopStyleColor(3);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Show only some kinds of file: audio, video, images, documents…");
    // Read while the button is still ImGui's last item; the picker's own items would replace it.
    const ImVec2 below(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y);
    if (clicked) ImGui::OpenPopup("files-kinds");
    // Must come before BeginPopup, which uses it up. With the Appearing condition the position is
    // set only when the popup opens.
    ImGui::SetNextWindowPos(below, ImGuiCond_Appearing);
    bool open = false;
    if (ImGui::BeginPopup("files-kinds")) {
        open = true;
        kinds_picker(mask, request);
        ImGui::EndPopup();
    }
    return open;
}

}  // namespace quill
