/*
 * Draws the sidebar's building blocks: foldable sections, clickable rows with their marks, and
 * long lists of which just the needed part is drawn. Rows and titles register themselves in
 * SidebarKeys as they are drawn, and the one that has the focus takes the pending key action and
 * clears it. place_focus finds the focused row's place in its list, which draw_in_view uses to
 * keep that row and its neighbours drawn when they are scrolled away. Whether a section is open is
 * kept in persisted flags under its ImGui ID.
 */
#include "app/places/sidebar_rows.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <memory>

#include "gui/fonts.hpp"
#include "gui/persisted_flags.hpp"
#include "gui/widgets.hpp"

namespace quill {

// Both lists fill the palette by position, so a change to the order of SidebarPalette's fields has
// to be made in each of them.
SidebarPalette sidebar_palette(bool dark) {
    if (dark)
        return {hex(0x202125), hex(0x313339), hex(0x4D8EF7), hex(0x2C456E), hex(0xDCDDE0), hex(0xF4F5F7), hex(0x9C9FA7)};
    return {hex(0xF2F3F5), hex(0xECEEF2), hex(0x1F63D6), hex(0xD3E2FB), hex(0x1F2227), hex(0x0B0C0E), hex(0x4D5159)};
}

unsigned int sidebar_u32(Rgba c) { return IM_COL32(c.r, c.g, c.b, c.a); }

namespace {

ImGuiID section_key(const char* id) { return ImGui::GetID(id); }

}  // namespace

// The key depends on ImGui's ID stack: this gives the state sidebar_section uses only when both
// are called at the same stack level.
bool sidebar_section_open(const char* id, bool default_open) {
    return gui::persisted_flag(section_key(id)).value_or(default_open);
}

// Registers a section title for the keyboard and, when it has the focus, frames it and says
// whether to fold or unfold. Activation toggles and goes before folding; a negative fold closes an
// open section, a positive one opens a closed one, and otherwise the state stays.
bool title_keys(SidebarKeys& keys, unsigned int id, const Rect& title, bool open, const SidebarPalette& pal) {
    keys.entries_drawing.push_back(id);
    if (keys.focus != id) return false;
    ImGui::GetWindowDrawList()->AddRect(ImVec2(title.min_x - 2, title.min_y - 1), ImVec2(title.max_x + 2, title.max_y + 1),
                                        sidebar_u32(pal.accent), 4.0f, 0, 1.5f);
    bool toggle = false;
    if (keys.activate) toggle = true;
    else if (keys.fold < 0) toggle = open;
    else if (keys.fold > 0) toggle = !open;
    // Cleared so that no title or row drawn later acts on the same key press.
    keys.activate = false;
    keys.fold = 0;
    return toggle;
}

Rect sidebar_section(const char* id, std::string_view title, bool default_open, const SidebarPalette& pal,
                     const std::function<void()>& body, SidebarKeys* keys) {
    // Taken before PushID below, so that it equals the key of sidebar_section_open.
    const ImGuiID key = section_key(id);
    bool open = gui::persisted_flag(key).value_or(default_open);
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::PushID(id);
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(6, 0));
    ImGui::SameLine(0, 0);
    section_heading(title);
    ImGui::SameLine();
    ImFont* f = gui::fonts().size9;
    if (f) ImGui::PushFont(f);
    ImGui::PushStyleColor(ImGuiCol_Text, sidebar_u32(pal.muted));
    ImGui::TextUnformatted(open ? "\u23F7" : "\u23F5");
    ImGui::PopStyleColor();
    if (f) ImGui::PopFont();
    ImGui::EndGroup();
    const Rect header = last_item_rect();
    // The heading's size is known once it is drawn, so the button that takes its clicks is laid
    // over it afterwards. It is at least 1 by 1 because ImGui asserts on a size of zero.
    ImGui::SetCursorScreenPos(ImVec2(header.min_x, header.min_y));
    bool clicked = ImGui::InvisibleButton("header", ImVec2(std::max(header.width(), 1.0f), std::max(header.height(), 1.0f)));
    hover_text(open ? "Click to fold away" : "Click to show");
    if (keys && title_keys(*keys, ImGui::GetItemID(), header, open, pal)) clicked = true;
    ImGui::PopID();
    if (clicked) {
        // Flipped before the body is reached, so the content appears or goes in this frame; the
        // arrow, already drawn, follows in the next.
        open = !open;
        gui::set_persisted_flag(key, open);
    }
    ImGui::Dummy(ImVec2(0, 2));
    if (open) body();
    return header;
}

RowResponse place_row(SidebarKeys& keys, const SidebarPalette& pal, std::string_view glyph, std::string_view label,
                      bool selected, float height, bool draggable) {
    RowResponse out;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    // The separator keeps pairs such as "ab" + "c" and "a" + "bc" apart. Rows with the same glyph
    // and label still share an ID unless the caller pushes one of its own.
    const std::string id_text = std::string(glyph) + "\x1f" + std::string(label);
    ImGui::PushID(id_text.c_str());
    const ImGuiID id = ImGui::GetID("row");
    const bool released_over = ImGui::InvisibleButton("row", ImVec2(width, height),
                                                      ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonMiddle |
                                                          ImGuiButtonFlags_MouseButtonRight);
    ImGui::PopID();
    out.id = id;
    out.rect = Rect{at.x, at.y, at.x + width, at.y + height};
    out.hovered = ImGui::IsItemHovered();
    // A row that can be dragged opens on the release of a press that never
    // became a drag; a drag that ends anywhere opens nothing.
    if (draggable) {
        const ImGuiIO& io = ImGui::GetIO();
        const float threshold = io.MouseDragThreshold;
        // The button also reports releases of the middle and right buttons, hence the test for the
        // left. ImGui keeps the press's largest squared distance, so a drag that returns to its
        // start is no click: with a threshold of 6, 5 pixels (25 < 36) still click and 7 (49)
        // don't.
        out.clicked = released_over && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
                      io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] < threshold * threshold;
    } else {
        // With no drag to tell apart, the row acts on the press itself.
        out.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    }
    out.middle = ImGui::IsItemClicked(ImGuiMouseButton_Middle);
    out.secondary = ImGui::IsItemClicked(ImGuiMouseButton_Right);
    out.drag_started = draggable && ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    keys.drawing.push_back(id);
    keys.entries_drawing.push_back(id);
    // `drawing`, `labels` and `rects` grow together here, so one index means the same row in all
    // three; section titles go into entries_drawing alone.
    keys.labels.emplace_back(label);
    keys.rects.push_back(out.rect);
    const bool has_keys = keys.focus == id;
    if (has_keys && keys.activate) {
        out.clicked = true;
        keys.activate = false;
    }
    if (out.clicked && !has_keys && keys.focus) keys.focus.reset();  // a click takes the keyboard out of the sidebar
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float x = at.x, y = at.y;
    if (selected) {
        dl->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + height), sidebar_u32(pal.selected), 5.0f);
        dl->AddRectFilled(ImVec2(x, y + 5), ImVec2(x + 3, y + 19), sidebar_u32(pal.accent), 2.0f);
    } else if (out.hovered) {
        dl->AddRectFilled(ImVec2(x, y), ImVec2(x + width, y + height), sidebar_u32(pal.hover), 5.0f);
    }
    if (has_keys)
        dl->AddRect(ImVec2(x + 1, y + 1), ImVec2(x + width - 1, y + height - 1), sidebar_u32(pal.accent), 5.0f, 0, 1.5f);
    ImFont* font = gui::fonts().size13 ? gui::fonts().size13 : ImGui::GetFont();
    const float size = 13.0f;
    const std::string g = gui::label(glyph);
    const std::string l = gui::label(label);
    const float gh = font->CalcTextSizeA(size, 1e9f, 0, g.c_str()).y;
    // Centred on y + 12 whatever the height, so a taller row keeps its lower part free for
    // row_usage_bar.
    dl->AddText(font, size, ImVec2(x + 11, y + 12 - gh / 2), sidebar_u32(selected ? pal.accent : pal.muted), g.c_str());
    const float lh = font->CalcTextSizeA(size, 1e9f, 0, l.c_str()).y;
    // The right edge never falls left of the left one: at a width of 30 both are x + 31 and no
    // label shows.
    const ImVec4 clip(x + 31, y, std::max(x + 31, x + width - 4), y + height);
    dl->PushClipRect(ImVec2(clip.x, clip.y), ImVec2(clip.z, clip.w), true);
    dl->AddText(font, size, ImVec2(x + 31, y + 12 - lh / 2), sidebar_u32(selected ? pal.strong : pal.text), l.c_str());
    dl->PopClipRect();
    return out;
}

// --- long lists -------------------------------------------------------------

void SidebarKeys::place_focus() {
    // Cleared first, so a focus outside the placed rows leaves no old place behind.
    focus_place.reset();
    if (!focus) return;
    for (const Placed& p : placed)
        if (p.row == *focus) focus_place = p;
}

// With a pitch of 20, entry 2 starts at 40 and three entries are 60 high.
ListPlaces ListPlaces::even(std::size_t count, float pitch) {
    return ListPlaces{count, [pitch](std::size_t i) { return pitch * static_cast<float>(i); },
                      pitch * static_cast<float>(count)};
}

ListPlaces ListPlaces::of_heights(const std::vector<float>& heights) {
    // Shared ownership lets the returned function outlive this call and `heights`, and its copies
    // use one vector. Heights 24, 36, 24 give tops 0, 24, 60 and a total of 84.
    auto tops = std::make_shared<std::vector<float>>();
    tops->reserve(heights.size());
    float y = 0;
    for (float h : heights) {
        tops->push_back(y);
        y += h;
    }
    return ListPlaces{heights.size(), [tops](std::size_t i) { return (*tops)[i]; }, y};
}

// Draws the entries in view plus those in `keep`, at the places given, and moves the cursor as if
// all were drawn. The tops must not decrease, since the view is found by binary search.
void draw_in_view(SidebarKeys& keys, const char* list, const ListPlaces& places, std::vector<IndexRange> keep,
                  const std::function<unsigned int(std::size_t)>& draw) {
    const std::size_t n = places.count;
    // Also keeps n - 1 below from wrapping round.
    if (n == 0) return;
    const ImGuiID list_id = ImGui::GetID(list);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const ImRect clip = ImGui::GetCurrentWindowRead()->ClipRect;
    auto bottom = [&](std::size_t i) { return i + 1 < n ? places.top(i + 1) : places.height; };
    // The first entry from `from` on for which `before` no longer holds
    // (it holds for a run of entries from the top).
    auto first_past = [n](std::size_t from, const auto& before) {
        std::size_t lo = from, hi = n;
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (before(mid)) lo = mid + 1;
            else hi = mid;
        }
        return lo;
    };
    // The first entry reaching below the top of the view, and the first
    // one starting below its bottom.
    const std::size_t first = first_past(0, [&](std::size_t i) { return start.y + bottom(i) <= clip.Min.y; });
    const std::size_t end = first_past(first, [&](std::size_t i) { return start.y + places.top(i) < clip.Max.y; });
    keep.emplace_back(first, end);
    if (keys.focus) {
        // Rows register for the keyboard by being drawn, so while it is in the sidebar the two
        // ends and the focused row's neighbours are drawn even out of view.
        keep.emplace_back(0, 1);
        keep.emplace_back(n - 1, n);
        if (keys.focus_place && keys.focus_place->list == list_id) {
            const std::size_t at = keys.focus_place->index;
            keep.emplace_back(at > kKeysReach ? at - kKeysReach : 0, at + kKeysReach + 1);
        }
    }
    // Ranges from the caller or from a focus index of a list since shortened may pass the end.
    for (IndexRange& r : keep) r = {std::min(r.first, n), std::min(r.second, n)};
    // Sorted, overlapping ranges draw an entry once: after {5, 8}, {6, 10} goes on at 8. A second
    // drawing would repeat its ImGui ID.
    std::sort(keep.begin(), keep.end());
    std::size_t next = 0;  // the first entry not yet drawn
    for (const IndexRange& r : keep) {
        for (std::size_t i = std::max(r.first, next); i < r.second; ++i) {
            ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + places.top(i)));
            const unsigned int row = draw(i);
            // A draw that returns 0 has no row to offer as a focus place.
            if (row) keys.placed_drawing.push_back(SidebarKeys::Placed{row, list_id, i});
        }
        next = std::max(next, r.second);
    }
    // Leaves the cursor below the full height, so what follows stays put whichever entries were
    // drawn.
    ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + places.height));
}

float used_fraction(std::uint64_t total, std::uint64_t free) {
    if (total == 0) return 0.0f;
    // More free than total counts as nothing used, where the unsigned subtraction would wrap to a
    // huge number.
    const std::uint64_t used = free > total ? 0 : total - free;
    return static_cast<float>(static_cast<double>(used) / static_cast<double>(total));
}

Rgba usage_colour(float used, Rgba normal) { return used > 0.9f ? kUsageRed : normal; }

void row_usage_bar(const Rect& row, float used, Rgba track) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float left = row.min_x + 28;
    // 28 on the left and 10 on the right stay free: a row 200 wide gets a bar of 162.
    const float w = std::max(row.width() - 38, 10.0f);
    const float top = row.max_y - 7;
    dl->AddRectFilled(ImVec2(left, top), ImVec2(left + w, top + 3), sidebar_u32(track), 2.0f);
    const float f = std::clamp(used, 0.0f, 1.0f);
    if (f > 0) dl->AddRectFilled(ImVec2(left, top), ImVec2(left + w * f, top + 3), sidebar_u32(usage_colour(used, kUsageBlue)), 2.0f);
}

void row_dot(const Rect& row, Rgba colour) {
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(row.max_x - 10, row.min_y + row.height() / 2), 3.0f,
                                                sidebar_u32(colour), 12);
}

void row_right_word(const Rect& row, std::string_view word, Rgba colour) {
    ImFont* font = gui::fonts().size10_5 ? gui::fonts().size10_5 : ImGui::GetFont();
    const std::string w(word);
    const ImVec2 size = font->CalcTextSizeA(10.5f, 1e9f, 0, w.c_str());
    ImGui::GetWindowDrawList()->AddText(font, 10.5f,
                                        ImVec2(row.max_x - 8 - size.x, row.min_y + row.height() / 2 - size.y / 2),
                                        sidebar_u32(colour), w.c_str());
}

// True on the frame any mouse button goes down within the area. It goes by position alone,
// whatever widget or window lies under the mouse.
bool pressed_inside(const Rect& area) {
    if (!ImGui::IsMousePosValid()) return false;
    bool down = false;
    for (int b = 0; b < ImGuiMouseButton_COUNT; ++b) down = down || ImGui::IsMouseClicked(b);
    const ImVec2 m = ImGui::GetIO().MousePos;
    return down && area.contains(m.x, m.y);
}

}  // namespace quill
