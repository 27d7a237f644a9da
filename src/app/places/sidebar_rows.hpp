#pragma once
// The sidebar's building blocks: its colours, the foldable section shell,
// the row widget every entry is drawn with, the usage bar, and the list of
// rows drawn this frame that the keyboard moves through.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/colour.hpp"
#include "base/geometry.hpp"

namespace quill {

struct SidebarPalette {
    Rgba panel, hover, accent, selected, text, strong, muted;
};
SidebarPalette sidebar_palette(bool dark);

unsigned int sidebar_u32(Rgba c);

// The keyboard inside the sidebar: the rows of the last drawn sidebar (none
// before the first), every entry the arrows reach (the rows and the
// section and group titles, top to bottom), the entry holding the keyboard,
// and this frame's activation of it (Enter or Space) and fold (Left -1,
// Right +1).
struct SidebarKeys {
    std::optional<std::vector<unsigned int>> rows;
    std::vector<unsigned int> drawing;
    std::vector<std::string> labels;  // the rows' labels and rectangles as drawn, in the same order
    std::vector<Rect> rects;
    std::optional<std::vector<unsigned int>> entries;
    std::vector<unsigned int> entries_drawing;
    std::optional<unsigned int> focus;
    bool activate = false;
    int fold = 0;
};

// A section or group title as an entry of the keyboard: true when the keys
// ask to fold or unfold it (Enter or Space toggles, Left folds an open one,
// Right opens a folded one). Draws the keyboard's outline round it.
bool title_keys(SidebarKeys& keys, unsigned int id, const Rect& title, bool open, const SidebarPalette& pal);

// What a row reports.
struct RowResponse {
    bool clicked = false;  // primary click, or Enter/Space while it holds the keyboard
    bool middle = false;
    bool secondary = false;
    bool hovered = false;
    bool drag_started = false;
    unsigned int id = 0;
    Rect rect;
};

// The section shell: a header that folds the section (its state kept with
// the toolkit's saved state, `default_open` before the first fold), then
// the body while open. Gives the header's rectangle.
Rect sidebar_section(const char* id, std::string_view title, bool default_open, const SidebarPalette& pal,
                     const std::function<void()>& body, SidebarKeys* keys = nullptr);
// Whether a section is open now (as the shell would draw it).
bool sidebar_section_open(const char* id, bool default_open);

// One entry: glyph at the left, label clipped before the right edge;
// 24 points high, or 30 with room for a usage bar.
RowResponse place_row(SidebarKeys& keys, const SidebarPalette& pal, std::string_view glyph, std::string_view label,
                      bool selected, float height, bool draggable = false);

// The thin bar under a row's label; red above 0.9 used.
void row_usage_bar(const Rect& row, float used, Rgba track);
// The used fraction of a volume: (total − free) / total, 0 when total is 0.
float used_fraction(std::uint64_t total, std::uint64_t free);
// The bar's colour for a fraction: (210, 70, 60) above 0.9, else `normal`.
Rgba usage_colour(float used, Rgba normal);
inline constexpr Rgba kUsageBlue{70, 130, 210, 255};
inline constexpr Rgba kUsageRed{210, 70, 60, 255};

// A small filled dot near a row's right end (a connected server).
void row_dot(const Rect& row, Rgba colour);
// The muted word painted at a row's right end ("offline").
void row_right_word(const Rect& row, std::string_view word, Rgba colour);

// True when in this frame a pointer button went down inside the area.
bool pressed_inside(const Rect& area);

}  // namespace quill
