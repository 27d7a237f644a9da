#pragma once
// The measurements of a file list, worked out without drawing: which
// Details columns fit, the Icons grid, the Columns view's trail of folders,
// where the focused item scrolls to, the Gallery strip's cells and
// thumbnails, and the short texts the lists show about their entries.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/files/arrangement.hpp"
#include "fsys/listing_sources.hpp"
#include "app/commands/pane_requests.hpp"
#include "base/colour.hpp"
#include "base/geometry.hpp"
#include "saved/enums.hpp"
#include "saved/places.hpp"

namespace quill {

struct Tab;

inline constexpr std::array<float, 3> kDefaultColumnWidths{92.0f, 150.0f, 150.0f};  // Size, Type, Date modified
inline constexpr float kColumnMinWidth = 56.0f;
inline constexpr float kColumnMaxWidth = 600.0f;
inline constexpr float kNameMinWidth = 160.0f;
inline constexpr float kHeaderHeight = 26.0f;
inline constexpr float kStatusHeight = 22.0f;
inline constexpr float kIconMin = 48.0f;
inline constexpr float kIconMax = 256.0f;
inline constexpr float kStripCell = 104.0f;

// 26 for Comfortable rows, 22 for Compact ones.
float row_height(Density density);

// The Details columns for a list `width` wide: Name first with what is left
// (at least 160), then Size, Type and Date modified at the stored widths;
// Type is left out when less than 220 would remain for Name, then Date too.
std::vector<ListColumn> details_columns(float width, const std::array<float, 3>& widths);

// The stored width a column kind keeps (Size 0, Type 1, Date 2); none for Name.
std::optional<std::size_t> stored_width_index(ColumnKind kind);

// The icon size after one frame's zoom factor, kept within 48..256.
float zoom_icon_size(float size, float factor);

// The Icons grid of a list `available` wide.
struct IconGrid {
    float icon = 96.0f;        // the icon size drawn, whole pixels
    unsigned columns = 1;      // cells per row
    float cell_width = 0.0f;
    float cell_height = 0.0f;  // icon + 52
    std::size_t rows(std::size_t items) const { return columns ? (items + columns - 1) / columns : 0; }
};
IconGrid icon_grid(float available, float icon_size);

// The Columns layout of a list area and its folder.
struct AncestorColumn {
    std::string folder;
    Rect rect;
    std::string highlight;  // the name of the next folder down the path
};
struct ColumnsLayout {
    std::vector<AncestorColumn> ancestors;  // farthest first
    Rect current;                           // this folder's column
    Rect rest;                              // from its right edge to the area's
    bool rest_usable = false;               // the rest is at least 90 wide
};
// None when the area is less than one point wide.
std::optional<ColumnsLayout> columns_trail(const Rect& area, std::string_view folder);

// The successive parents of a path, nearest first, up to the root (none for
// a root or the Computer view).
std::vector<std::string> path_ancestors(std::string_view path);

// The offset that shows the span [start, start + size) in a view of
// `extent` scrolled to `offset`, moving as little as possible.
float scroll_to_show(float offset, float extent, float start, float size);
// Where the row at display position `position` starts in a Details list
// with these group headings.
float details_row_start(std::size_t position, const std::vector<GroupHeading>& groups, float row_height);
// The number of Details rows: items plus group headings.
std::size_t details_row_count(const Tab& tab);

// The gap above the empty state: 22 % of the list's height within 24..120,
// rounded to 1/32 of a pixel.
float empty_state_gap(float list_height);

// The Gallery strip: the cells in view and the fitted size of a thumbnail.
struct CellRange {
    std::size_t first = 0, end = 0;
    bool operator==(const CellRange&) const = default;
};
CellRange strip_visible_cells(float x0, float x1, std::size_t count);
struct Size2 {
    float w = 0, h = 0;
    bool operator==(const Size2&) const = default;
};
Size2 fit_thumbnail(float width, float height, float box = 64.0f);
// The stamp that tells a thumbnail is still the file's: size × 0x9E3779B97F4A7C15 ^ time.
std::uint64_t change_stamp(std::uint64_t size, std::int64_t modified);

// The text cut at its end so that `width_of` measures it at most
// `max_width` with "…" after it (whole characters kept); a text that fits
// comes back as it is, and one with no room for a character becomes "…".
std::string end_ellipsis(std::string_view text, float max_width, const std::function<float(std::string_view)>& width_of);

// --- cell texts and selection lookups ---------------------------------------

// "1.5 KB · PNG image · 2024-01-02 10:30": a file's size and kind (a
// folder's kind alone) and its local time when known.
std::string size_and_kind_text(const FolderEntry& entry);
// The indices, in the given order, whose names are selected.
std::vector<std::uint32_t> selected_in_order(const std::vector<std::uint32_t>& indices, const Tab& tab);
// The folder of a favourite dragged from the sidebar and released over a
// list in this frame: `carried` is its (group, favourite) position; none when
// nothing was released there or the favourite is gone.
std::optional<std::string> dropped_favourite(const std::vector<FavGroup>& groups,
                                             std::optional<std::pair<std::size_t, std::size_t>> carried,
                                             bool released_over);
std::vector<FolderEntry> entries_of(const std::vector<std::uint32_t>& indices, const EntryList& entries);

// --- the status line ---------------------------------------------------------

// What the status text is made of, so it is worked out without a window.
struct StatusFacts {
    std::size_t rows = 0;
    bool search = false, search_subfolders = false;
    std::uint64_t sequence_frames = 0;  // member frames of all sequence rows
    std::size_t sequences = 0;          // sequence rows
    std::optional<std::uint64_t> held_back;  // entries neither shown nor folded; none while out of date
    bool filtered = false;                   // the pane's filter text is not blank
    bool done = true;
    std::optional<std::string> end_text;
    std::size_t selected = 0;
    std::uint64_t selected_bytes = 0;
    bool selected_file = false, selected_folder = false;
};
StatusFacts status_facts(const Tab& tab, std::string_view filter);
std::string status_text(const StatusFacts& facts);

// --- the header ----------------------------------------------------------------

// The heading of a column kind: "Name", "Size", "Type", "Date modified".
std::string_view column_heading(ColumnKind kind);
// Whether the sort triangle points up: exactly one of reversed, or a key
// that falls by default (Size, Modified).
bool sort_arrow_up(FSort key, bool reversed);
// A divider's change of one frame: a reset or a drag of `delta` pixels.
struct WidthChange {
    ColumnKind kind = ColumnKind::Size;
    bool reset = false;
    float delta = 0.0f;
};
// Applies the change to the stored widths (clamped to 56..600, a reset to
// the default).
void apply_width_change(std::array<float, 3>& widths, const WidthChange& change);
// Of the changes of one frame, left to right, only the last (rightmost)
// is applied.
void apply_last_width_change(std::array<float, 3>& widths, const std::vector<WidthChange>& changes);
// The width that a dragged divider stores when it began at `width`.
float dragged_width(float width, float delta);

}  // namespace quill
