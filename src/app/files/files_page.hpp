#pragma once
// The page of the Files and Remote workspaces inside the central area: the
// analysis dock at the bottom, the preview on the right, then one or two
// panes with a draggable divider. Each pane is its bar, its tab strip with
// the "+" button and its list; what a pane asks for is applied right after
// it is drawn. The geometry is worked out by the plain functions below so
// that it can be checked without drawing.
#include <cstddef>
#include <optional>
#include <vector>

#include "base/colour.hpp"
#include "base/geometry.hpp"
#include "saved/enums.hpp"

namespace quill {

struct FilesEnv;
namespace gui {
struct Frame;
}

inline constexpr float kSplitMin = 0.15f;
inline constexpr float kSplitMax = 0.85f;
inline constexpr float kDividerGap = 2.5f;   // each pane stops this far from the divider's centre
inline constexpr float kDividerHalf = 3.5f;  // half the divider strip
inline constexpr float kTabRowHeight = 34.0f;
inline constexpr float kDockMinHeight = 140.0f;
inline constexpr float kPreviewMinWidth = 220.0f;

// The ratio the page uses for a stored one: clamped to 0.15..0.85; a
// stored value that is not a number (a damaged record) reads as 0.5.
float page_split_ratio(float stored);

// The ratio a drag of the divider to `pointer` gives along a room that
// starts at `start` and is `length` long; none when the room is under one
// point (nothing to share, and dividing by it would give no number).
std::optional<float> divider_drag_ratio(float pointer, float start, float length);

// The panes' rectangles and the divider strip (two panes only).
struct PaneLayout {
    std::vector<Rect> panes;
    std::optional<Rect> divider;
};
PaneLayout pane_layout(const Rect& room, std::size_t pane_count, Split split, float stored_ratio);

// The dock's largest height on a page `page_height` high.
float dock_max_height(float page_height);
// The preview's width range on a page `page_width` wide, widened to hold
// the saved width.
std::pair<float, float> preview_width_range(float page_width, float saved);
// The preview's shown width for the saved one: in its range, and never so
// wide that the panes beside it (`side_by_side` of them) get under
// kPaneMinWidth each; on a page too narrow for that it keeps 30 % of it.
inline constexpr float kPaneMinWidth = 180.0f;
float preview_shown_width(float page_width, float saved, std::size_t side_by_side);

// The width of each of `tabs` tabs in a tab row `pane_width` wide, and the
// "+" button's left edge relative to the pane's left.
float tab_width(float pane_width, std::size_t tabs);
float plus_button_left(float pane_width, std::size_t tabs);

// The focused pane's line across the top of its list: 60 % of the way from
// the list's background to the accent.
Rgba focus_line_colour(Rgba base, Rgba accent);

// Draws the page into `area` (screen points) of the current window.
void files_page(FilesEnv& app, gui::Frame& frame, const Rect& area);

// The dock header's map-toolbar section; drawn faded and inert while
// `enabled` is clear.
void dock_map_section(FilesEnv& app, const Rect& area, bool enabled);

}  // namespace quill
