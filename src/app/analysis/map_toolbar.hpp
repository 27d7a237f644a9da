#pragma once
// The buttons that steer the map from outside it: the navigation group of
// the Storage Analysis scan bar (Back, Forward, Zoom to selection, Zoom out,
// Whole map), the analysis dock's two map buttons, and the dock's
// Treemap/Sunburst choice. Drawn every frame inside the caller's row; a
// click acts at once; they keep no state of their own.
#include <array>
#include <optional>
#include <string_view>

#include "map/camera.hpp"
#include "gui/panels.hpp"
#include "map/mapview.hpp"
#include "scan/scan.hpp"

namespace quill {

// What the buttons read and change, all owned by the application.
struct MapNavModel {
    const ScanNode* tree = nullptr;  // the tree shown: the filtered tree when a filtered view exists
    NodePath* focus = nullptr;       // the folder the map or the sunburst shows
    const std::optional<NodePath>* selection = nullptr;
    bool sunburst = false;           // the map shows the sunburst
    MapView* view = nullptr;         // the treemap's view
    NavOptions nav;                  // from the settings in effect, this frame
};

inline constexpr std::string_view kBackLabel = "\u25C0";
inline constexpr std::string_view kBackTip = "Back (Alt+Left, or the mouse's back button)";
inline constexpr std::string_view kForwardLabel = "\u25B6";
inline constexpr std::string_view kForwardTip = "Forward (Alt+Right)";
inline constexpr std::string_view kZoomSelectionLabel = "Zoom to selection";
inline constexpr std::string_view kZoomSelectionTip = "Bring the selected file or folder into view";
inline constexpr std::string_view kZoomOutLabel = "Zoom out";
inline constexpr std::string_view kZoomOutTip = "Up one level (right-click on the map)";
inline constexpr std::string_view kWholeMapLabel = "\u27F2 Whole map";
inline constexpr std::string_view kWholeMapTip = "Back to the whole scan (Home)";
inline constexpr std::string_view kDockZoomLabel = "\u2316";
inline constexpr std::string_view kDockZoomTip = "Zoom to the selection";
inline constexpr std::string_view kDockWholeLabel = "\u27F2";
inline constexpr std::string_view kDockWholeTip = "Whole folder: back to the full view (Home over the map)";
inline constexpr std::string_view kTreemapStyleLabel = "\u229E Treemap";
inline constexpr std::string_view kTreemapStyleTip = "Rectangles sized by bytes";
inline constexpr std::string_view kSunburstStyleLabel = "\u25D4 Sunburst";
inline constexpr std::string_view kSunburstStyleTip = "Rings: each folder around its parent";

// A button as drawn this frame.
struct DrawnButton {
    Rect rect;
    bool enabled = false;
    bool clicked = false;
};

enum class ToolbarButton : std::uint8_t { Back, Forward, ZoomToSelection, ZoomOut, WholeMap };
using ToolbarStates = std::array<bool, 5>;  // enabled, by ToolbarButton

// Which buttons of the scan bar's group are enabled.
ToolbarStates map_toolbar_states(bool enabled, const MapNavModel& m);

// The commands behind the buttons.
void map_back(MapNavModel& m);
void map_forward(MapNavModel& m);
void map_zoom_to_selection(MapNavModel& m);
void map_zoom_out(MapNavModel& m);
void map_whole(MapNavModel& m);
// The treemap's part of Whole map: end a running transition; outside the
// root ask for the root; at the root fly to the whole layout.
void treemap_whole(MapView& view, const NavOptions& nav);

// Which buttons of the scan bar's group are drawn, by ToolbarButton.
using ToolbarShown = std::array<bool, 5>;
inline constexpr ToolbarShown kWholeToolbar{true, true, true, true, true};

// The scan bar's group; `enabled` = no scan runs and a scan tree exists.
// Only the buttons `shown` are drawn, side by side in their order; the
// others report an empty rectangle and no click.
std::array<DrawnButton, 5> map_toolbar(bool enabled, MapNavModel& m, const ToolbarShown& shown = kWholeToolbar);
// The width each button of the group takes, by ToolbarButton.
std::array<float, 5> map_toolbar_widths();

// The dock's ⌖ and ⟲ (text size 14); both need the treemap shown.
std::array<DrawnButton, 2> dock_map_buttons(bool enabled, MapNavModel& m, bool treemap_shown);

// The dock's map style: false the treemap, true the sunburst.
std::array<DrawnButton, 2> dock_map_style_selector(bool& sunburst);

}  // namespace quill
