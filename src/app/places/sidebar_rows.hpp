#pragma once
// The sidebar's building blocks: its colours, the foldable section shell,
// the row widget every entry is drawn with, the usage bar, the list of
// rows drawn this frame that the keyboard moves through, and the drawing of
// long lists in part.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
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
    // The rows of long lists drawn in the last frame (see draw_in_view):
    // each row's id with its list's id and its index there; and that place
    // for the entry holding the keyboard, so that it and its neighbours are
    // drawn while out of view.
    struct Placed {
        unsigned int row = 0;
        unsigned int list = 0;
        std::size_t index = 0;
    };
    std::vector<Placed> placed, placed_drawing;
    std::optional<Placed> focus_place;
    // Finds where the entry holding the keyboard lies, after the keys moved it.
    void place_focus();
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

// --- long lists -------------------------------------------------------------

// Where the entries of a list lie below its top: entry i from top(i) on
// (rising with i) and the whole list `height` high, the item spacing after
// each entry included.
struct ListPlaces {
    std::size_t count = 0;
    std::function<float(std::size_t)> top;
    float height = 0;
    // Entries `pitch` apart.
    static ListPlaces even(std::size_t count, float pitch);
    // Entries of these heights (each with the spacing under it).
    static ListPlaces of_heights(const std::vector<float>& heights);
};
// Entries first..last (the last one left out).
using IndexRange = std::pair<std::size_t, std::size_t>;

// Draws the entries of a long list that the window shows, each at its own
// place and top to bottom, then leaves the cursor under the whole list as
// if every entry had been drawn. Also drawn though out of view: the entries
// in `keep` (such as a row being dragged or renamed), and while the keyboard
// is in the sidebar the first and the last entries (the arrows step into
// the list from the titles around it) and those near the one holding it.
// `list` names the list among the sidebar's; `draw(i)` draws entry i and
// gives its row's id (0: none).
void draw_in_view(SidebarKeys& keys, const char* list, const ListPlaces& places, std::vector<IndexRange> keep,
                  const std::function<unsigned int(std::size_t)>& draw);
// How far from the entry holding the keyboard the entries are drawn: the
// arrows pressed in one frame reach that far.
inline constexpr std::size_t kKeysReach = 8;

// Something worked out from inputs and kept with a copy of them: changed()
// says when the inputs differ from that copy (and keeps them instead), so
// the work is done again only after a change. The comparison still reads
// the inputs, at the speed of a memory compare.
template <class... In>
struct KeptFrom {
    std::optional<std::tuple<In...>> from;
    bool changed(const In&... now) {
        if (from && *from == std::tie(now...)) return false;
        from.emplace(now...);
        return true;
    }
    template <std::size_t I>
    const auto& input() const {
        return std::get<I>(*from);
    }
};

// True when in this frame a pointer button went down inside the area.
bool pressed_inside(const Rect& area);

}  // namespace quill
