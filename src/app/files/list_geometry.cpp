/*
 * Works out sizes, positions and texts for the file lists without drawing anything. The functions
 * take their state as arguments, and the two that apply a width change write only to the array
 * they are given. Those stored widths feed details_columns, which gives the remaining room to the
 * name. For the status line, status_facts first gathers plain numbers from a tab and status_text
 * then turns them into words, so the wording needs no tab.
 */
#include "app/files/list_geometry.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/files/files_state.hpp"
#include "app/files/history.hpp"
#include "app/shell/format.hpp"
#include "base/path.hpp"
#include "base/path_key.hpp"
#include "scan/categories.hpp"

namespace quill {

float row_height(Density density) { return density == Density::Compact ? 22.0f : 26.0f; }

std::vector<ListColumn> details_columns(float width, const std::array<float, 3>& widths) {
    // Name takes what is left; Type goes first when it gets tight, then Date.
    bool type = true, date = true;
    // Reads `type` and `date` anew at each call, so the second test already counts the room that
    // dropping Type has freed. With widths 80, 120 and 140, a list 500 wide has 160 left, drops
    // Type and gives Name 280; one 400 wide drops Date as well and gives Name 320.
    auto sum = [&] { return widths[0] + (type ? widths[1] : 0.0f) + (date ? widths[2] : 0.0f); };
    if (width - sum() < 220.0f) type = false;
    if (width - sum() < 220.0f) date = false;
    std::vector<ListColumn> columns;
    // Name does not go below its minimum, so in a very narrow list the columns together can be
    // wider than `width`.
    columns.push_back({ColumnKind::Name, std::max(width - sum(), kNameMinWidth)});
    columns.push_back({ColumnKind::Size, widths[0]});
    if (type) columns.push_back({ColumnKind::Type, widths[1]});
    if (date) columns.push_back({ColumnKind::Date, widths[2]});
    return columns;
}

// The places must match the order in which details_columns reads `widths`. Name has none because
// its width is computed, not stored.
std::optional<std::size_t> stored_width_index(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::Size: return 0;
        case ColumnKind::Type: return 1;
        case ColumnKind::Date: return 2;
        case ColumnKind::Name: break;
    }
    return std::nullopt;
}

float zoom_icon_size(float size, float factor) { return std::clamp(size * factor, kIconMin, kIconMax); }

// Whole columns are counted first and the spare width is then shared among them. With 800
// available and an icon of 64 inside the limits, 792 is usable, a cell needs at least 116, so 6
// columns fit and each becomes 132 wide. There is at least one column, however narrow the area.
IconGrid icon_grid(float available, float icon_size) {
    IconGrid g;
    g.icon = std::round(std::clamp(icon_size, kIconMin, kIconMax));
    const float usable = std::max(available - 8.0f, 1.0f);
    g.columns = static_cast<unsigned>(std::max(1.0f, std::floor(usable / std::max(g.icon + 28.0f, 116.0f))));
    g.cell_width = usable / static_cast<float>(g.columns);
    g.cell_height = g.icon + 52.0f;
    return g;
}

// Lists the folders above `path`, nearest first, without the path itself or the Computer view:
// "/a/b/c" gives "/a/b", "/a" and "/".
std::vector<std::string> path_ancestors(std::string_view path) {
    std::vector<std::string> out;
    Location place = Location::folder(std::string(path));
    while (auto up = path_parent(place)) {
        if (up->is_computer()) break;
        out.push_back(*up->dir);
        place = std::move(*up);
        if (out.size() > 4096) break;  // a path never nests this deep; stop rather than loop
    }
    return out;
}

std::optional<ColumnsLayout> columns_trail(const Rect& area, std::string_view folder) {
    const float W = area.width();
    // Below a point there is no room for a column, and the divisions below
    // would be 0 by 0.
    if (!(W >= 1.0f)) return std::nullopt;
    // Half the area, held between 120 and 230 points but not wider than the area itself.
    const float w = std::min(W, std::max(120.0f, std::min(230.0f, W / 2.0f)));
    const std::vector<std::string> ancestors = path_ancestors(folder);
    // Two column widths are set aside first, for the current folder and the rest. An area 1000
    // wide has w = 230 and (1000 − 460) / 230 = 2.3, so two ancestors fit; the current folder then
    // starts at 460 and the rest has 310.
    const float fit = std::max(0.0f, std::floor((W - 2.0f * w) / w));
    const std::size_t n = std::min<std::size_t>({3, ancestors.size(), static_cast<std::size_t>(fit)});
    ColumnsLayout layout;
    float x = area.min_x;
    // Runs from the farthest ancestor down to the nearest, so the trail reads from left to right
    // towards the current folder.
    for (std::size_t k = n; k >= 1; --k) {
        AncestorColumn column;
        column.folder = ancestors[k - 1];
        column.rect = Rect{x, area.min_y, x + w, area.max_y};
        // The next folder's name as its parent's listing names it (the ancestors
        // are in their compared form; a root, never highlighted, has none).
        column.highlight = quill::name(place_key(k == 1 ? folder : std::string_view(ancestors[k - 2])));
        layout.ancestors.push_back(std::move(column));
        x += w;
    }
    layout.current = Rect{x, area.min_y, x + w, area.max_y};
    layout.rest = Rect{x + w, area.min_y, area.max_x, area.max_y};
    layout.rest_usable = layout.rest.width() >= 90.0f;
    return layout;
}

// Scrolls no further than needed. A view of 200 at offset 100 shows 100 to 300: a row at 290 that
// is 26 high gives 116, a row at 50 gives 50, and one already in full view leaves the offset
// alone.
float scroll_to_show(float offset, float extent, float start, float size) {
    if (offset > start) return start;
    if (start + size > offset + extent) return std::max(start + size - extent, 0.0f);
    return offset;
}

// Each heading takes a full row, and the one that opens the position's own group counts too. With
// groups starting at 0 and 5, position 5 has two headings above it, so at a height of 26 it starts
// at 7 × 26 = 182.
float details_row_start(std::size_t position, const std::vector<GroupHeading>& groups, float row_height) {
    std::size_t headings = 0;
    for (const GroupHeading& g : groups)
        if (g.first <= position) ++headings;
    return static_cast<float>(position + headings) * row_height;
}

std::size_t details_row_count(const Tab& tab) { return tab.order.size() + tab.groups.size(); }

float empty_state_gap(float list_height) {
    const float gap = std::clamp(0.22f * list_height, 24.0f, 120.0f);
    // Rounds to a 32nd of a point: a list 333 high gives 73.26, which becomes 73.25.
    return std::round(gap * 32.0f) / 32.0f;
}

// The range leaves out `end` and holds one spare cell on the right. From 2.5 to 6.2 cells it is 2
// to 8, cut to `count`. Negative values become 0 before the casts, since turning a negative float
// into an unsigned number is undefined.
CellRange strip_visible_cells(float x0, float x1, std::size_t count) {
    CellRange r;
    const float first = std::max(0.0f, std::floor(x0 / kStripCell));
    const float end = std::max(0.0f, std::ceil(x1 / kStripCell) + 1.0f);
    r.end = std::min(count, static_cast<std::size_t>(end));
    r.first = std::min(r.end, static_cast<std::size_t>(first));
    return r;
}

// Unlike thumbnail_scale this has no upper limit, so a 20×10 picture in a box of 100 becomes
// 100×50. Sizes that are zero, negative or not a number give an empty size.
Size2 fit_thumbnail(float width, float height, float box) {
    if (!(width > 0.0f) || !(height > 0.0f)) return {};
    const float scale = std::min(box / width, box / height);
    return {width * scale, height * scale};
}

// The multiplication wraps by design of unsigned numbers. It spreads the size over the high bits,
// so that small changes of size and time seldom cancel out in the XOR.
std::uint64_t change_stamp(std::uint64_t size, std::int64_t modified) {
    return (size * 0x9E3779B97F4A7C15ull) ^ static_cast<std::uint64_t>(modified);
}

std::string end_ellipsis(std::string_view text, float max_width, const std::function<float(std::string_view)>& width_of) {
    if (width_of(text) <= max_width) return std::string(text);
    // The character boundaries, then the longest prefix that fits with "…".
    std::vector<std::size_t> cuts;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so cutting is allowed only before
    // other bytes.
    for (std::size_t i = 1; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) cuts.push_back(i);
    // The halving relies on longer beginnings being wider. For "abcdef" with room for three
    // letters and the sign, cut 3 fits, then 5 and 4 do not, so `lo` ends at 3 and cuts[2] gives
    // "abc…".
    std::size_t lo = 0, hi = cuts.size();  // cuts[0..lo) fit
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const std::string candidate = std::string(text.substr(0, cuts[mid])) + "\u2026";
        if (width_of(candidate) <= max_width) lo = mid + 1;
        else hi = mid;
    }
    if (lo == 0) return "\u2026";
    return std::string(text.substr(0, cuts[lo - 1])) + "\u2026";
}

std::string size_and_kind_text(const FolderEntry& entry) {
    const std::string kind = kind_name(entry.name, entry.is_dir);
    std::string text = entry.is_dir ? kind : fmt::format("{} \u00B7 {}", format_size(entry.size), kind);
    if (entry.modified > 0) text += fmt::format(" \u00B7 {}", format_local_time(entry.modified));
    return text;
}

// Keeps the order of `indices`, not that of the selection, which is held by name. Indices past the
// end of the listing are left out.
std::vector<std::uint32_t> selected_in_order(const std::vector<std::uint32_t>& indices, const Tab& tab) {
    std::vector<std::uint32_t> out;
    if (!tab.reader || tab.selection.empty()) return out;
    const EntryList& entries = tab.reader->entries();
    for (std::uint32_t i : indices)
        if (i < entries.size() && tab.selection.contains(entries[i].name)) out.push_back(i);
    return out;
}

// The carried position may be out of date by the time of the drop, so both parts are checked
// against the groups as they are now.
std::optional<std::string> dropped_favourite(const std::vector<FavGroup>& groups,
                                             std::optional<std::pair<std::size_t, std::size_t>> carried,
                                             bool released_over) {
    if (!released_over || !carried) return std::nullopt;
    const auto [group, item] = *carried;
    if (group >= groups.size() || item >= groups[group].items.size()) return std::nullopt;
    return groups[group].items[item].path;
}

std::vector<FolderEntry> entries_of(const std::vector<std::uint32_t>& indices, const EntryList& entries) {
    std::vector<FolderEntry> out;
    out.reserve(indices.size());
    for (std::uint32_t i : indices)
        if (i < entries.size()) out.push_back(entries[i]);
    return out;
}

StatusFacts status_facts(const Tab& tab, std::string_view filter) {
    StatusFacts f;
    f.rows = tab.order.size();
    f.search = tab.search.has_value();
    f.search_subfolders = tab.search && tab.search->descend;
    std::uint64_t folded = 0;
    for (const auto& [index, row] : tab.seq_rows) {
        f.sequence_frames += row.members.size();
        // A sequence shows one row for all its members, so the others are neither shown as rows
        // nor held back.
        if (!row.members.empty()) folded += row.members.size() - 1;
    }
    f.sequences = tab.seq_rows.size();
    f.filtered = std::any_of(filter.begin(), filter.end(), [](char c) { return !std::isspace(static_cast<unsigned char>(c)); });
    if (!tab.reader) return f;
    const FolderReader& reader = *tab.reader;
    const EntryList& entries = reader.entries();
    f.done = reader.done;
    f.end_text = reader.error;
    // An arrangement of another generation does not belong to these entries, so `held_back` stays
    // unset and status_text leaves it out. With 100 entries, 80 rows and one sequence of 10
    // frames, 89 count as shown and 11 as held back.
    if (tab.arranged && tab.arranged->generation == reader.generation) {
        const std::uint64_t shown = f.rows + folded;
        f.held_back = entries.size() > shown ? entries.size() - shown : 0;
    }
    if (!tab.selection.empty()) {
        // Goes through the rows, so a selected name that has no row is not counted. A sequence
        // counts as one selected item but adds the bytes of all its members, and a folder adds
        // none.
        for (std::uint32_t i : tab.order) {
            if (i >= entries.size() || !tab.selection.contains(entries[i].name)) continue;
            ++f.selected;
            if (auto seq = tab.seq_rows.find(i); seq != tab.seq_rows.end()) {
                f.selected_file = true;
                for (std::uint32_t m : seq->second.members)
                    if (m < entries.size()) f.selected_bytes += entries[m].size;
            } else if (entries[i].is_dir) {
                f.selected_folder = true;
            } else {
                f.selected_file = true;
                f.selected_bytes += entries[i].size;
            }
        }
    }
    return f;
}

std::string status_text(const StatusFacts& f) {
    std::string text = fmt::format("{} item{}", group_thousands(f.rows), f.rows == 1 ? "" : "s");
    if (f.search) text += f.search_subfolders ? " found here and in subfolders" : " found";
    if (f.sequences > 0)
        text += fmt::format(", {} frames in {} sequence{}", group_thousands(f.sequence_frames),
                            group_thousands(f.sequences), f.sequences == 1 ? "" : "s");
    if (f.held_back && *f.held_back > 0)
        text += fmt::format(" ({} {})", group_thousands(*f.held_back), f.filtered ? "filtered out" : "hidden");
    // The end text appears once: right after the counts for a finished search, otherwise at the
    // very end, behind the selection.
    bool end_shown = false;
    if (!f.done) {
        text += f.search ? " \u00B7 searching\u2026" : " \u00B7 reading\u2026";
    } else if (f.search && f.end_text) {
        text += fmt::format(" \u00B7 {}", *f.end_text);
        end_shown = true;
    }
    if (f.selected > 0) {
        text += fmt::format("  \u00B7  {} selected", group_thousands(f.selected));
        if (f.selected_file)
            text += fmt::format(" ({}{})", format_size(f.selected_bytes), f.selected_folder ? " in files" : "");
    }
    if (f.end_text && !end_shown) text += fmt::format("  \u00B7  {}", *f.end_text);
    return text;
}

std::string_view column_heading(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::Name: return "Name";
        case ColumnKind::Size: return "Size";
        case ColumnKind::Type: return "Type";
        case ColumnKind::Date: return "Date modified";
    }
    return "Name";
}

// Name without reversal gives false, Size and Modified without reversal give true, and reversing
// flips each of them.
bool sort_arrow_up(FSort key, bool reversed) {
    const bool falls = key == FSort::Size || key == FSort::Modified;
    return reversed != falls;
}

float dragged_width(float width, float delta) { return std::clamp(width + delta, kColumnMinWidth, kColumnMaxWidth); }

// A change to Name is ignored because it has no stored width. A reset restores the default and
// disregards `delta`.
void apply_width_change(std::array<float, 3>& widths, const WidthChange& change) {
    const auto index = stored_width_index(change.kind);
    if (!index) return;
    widths[*index] = change.reset ? kDefaultColumnWidths[*index] : dragged_width(widths[*index], change.delta);
}

void apply_last_width_change(std::array<float, 3>& widths, const std::vector<WidthChange>& changes) {
    if (!changes.empty()) apply_width_change(widths, changes.back());
}

}  // namespace quill
