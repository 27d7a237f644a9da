#pragma once
// The filter bar above the map: breadcrumbs of the folder in view, Treemap
// or Sunburst, the colour mode with its legend, the file kinds to show, the
// Custom name box with its suggestions and menu, Highlight or Show matches
// only with the match count, and "File names on tiles".
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/analysis/state.hpp"
#include "app/shell/toolbar.hpp"
#include "gui/frame.hpp"
#include "settings/settings.hpp"

namespace quill {

struct AnalysisEnv;

inline constexpr std::string_view kViewTreemapLabel = "Treemap";
inline constexpr std::string_view kViewSunburstLabel = "Sunburst";
inline constexpr std::string_view kChangeDisabledHover = "Compare with a saved snapshot first (Changes tab on the right)";

// Which of a row's groups stay on it: `widths` in the order drawn (each with
// the gap before it), `drop` the order they leave in while the row is wider
// than `room`; once one leaves, the "…" button `more` wide ends the row.
std::vector<bool> groups_on_row(std::span<const float> widths, std::span<const std::size_t> drop, float room,
                                float more);

// A turning spinner and a text after it, on one line.
void spinner_label(std::string_view text);

// The theme's colour for warnings ("No files match", "⚠ …").
Rgba warning_colour();

struct LegendEntry {
    std::string_view word;
    Rgba colour;
};
// The legend's title and entries for Age and Change (Type has none).
std::string_view legend_title(ColourMode mode);
std::vector<LegendEntry> legend_entries(ColourMode mode);

// The crumbs' names: the shown tree's root, then each folder of the focus
// for as deep as the shown tree holds it.
std::vector<std::string> breadcrumb_names(const ScanNode* root, const NodePath& focus);

// "{} files match · {} ({:.1}% of the scan)", or "No files match".
std::string match_count_text(std::uint64_t files, std::uint64_t bytes, std::uint64_t scan_bytes);

void filter_bar(AnalysisEnv& app, gui::Frame& frame);
// The height its rows take this frame.
float filter_bar_height(const AnalysisEnv& app);
void map_view_selectors(AnalysisEnv& app, const ScanNode* shown);
void colour_legend(ColourMode mode);
void category_row(AnalysisEnv& app);
void custom_filter_box(AnalysisEnv& app, gui::Frame& frame);
void filter_mode_row(AnalysisEnv& app, std::uint64_t scan_bytes);
// The "Change" choice of Color by, disabled while no comparison exists;
// true when it was chosen.
bool colour_by_change_item(bool changes_exist, ColourMode& mode);

}  // namespace quill
