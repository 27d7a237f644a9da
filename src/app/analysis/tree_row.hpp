#pragma once
// One row of the analysis's folder tree, painted into a rectangle the
// caller allocated (the live tree of the scanning view and the Tree layout
// of the scan browser both use it), and the column set of those lists.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gui/theme.hpp"
#include "gui/panels.hpp"
#include "settings/settings.hpp"

struct ImDrawList;

namespace quill {

struct AnalysisEnv;
struct AnalysisPage;
enum class TreeSort : std::uint8_t;

struct TreeRow {
    std::string name;
    std::uint64_t size = 0;
    std::uint64_t parent_size = 0;  // 0 when there is no parent
    std::uint64_t files = 0;
    std::int64_t modified = 0;  // 0 or less: unknown
    Rgba colour;
    std::uint16_t depth = 0;
    bool is_dir = false;
    bool expanded = false;
    bool busy = false;  // still being read
    bool dim = false;
    bool unreadable = false;  // a folder the scan couldn't list
};

struct TreeColumn {
    std::string title;
    TreeSort sort;
    float width = 0;
};

inline constexpr float kTreeRowHeight = 20.0f;

// A colour as the toolkit's draw lists take it.
std::uint32_t packed(Rgba c);

// The tree lists' columns for the available width: "Name" (what is left,
// at least 160), "Size" (80), then "% of parent" (120), "Files" (80) and
// "Last change" (130) as the Folder list settings ask.
std::vector<TreeColumn> column_title(const Settings& settings, float available_width);

// The grey an icon of a faded row takes for a colour.
Rgba dimmed_tint(Rgba colour);

// Paints one row; gives the disclosure rectangle the caller tests for clicks.
Rect paint_tree_row(AnalysisEnv& app, ImDrawList& draw, const Rect& row, const TreeRow& data, bool selected,
                         bool hovered, bool striped);

// The column header of the tree lists.
// The tree table's header. With the page's sort state given, a click on a
// cell sorts the tree by its key (again: the other way round) and the
// sorted column shows an arrow; without it the cells only explain.
void list_header(const std::vector<TreeColumn>& columns, AnalysisPage* sorting = nullptr);

// A click on a tree header cell of this key: the same key turns the order
// round; another key sorts by it, largest or newest first, names A to Z.
void pick_tree_sort(AnalysisPage& page, TreeSort key);

}  // namespace quill
