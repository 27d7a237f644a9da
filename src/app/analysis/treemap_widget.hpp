#pragma once
// The treemap widget: the map area of Storage Analysis. Each frame it claims
// the space its panel offers, keeps the map view on the folder in focus,
// turns pointer, wheel and keys into zooming, panning, selecting, opening
// and going back, and paints over the tiles what is not a tile: names on
// tiles, folder outlines and tags, selection and hover outlines and the
// developer statistics line. It derives the tile look from the settings in
// effect and the filter state.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gui/frame.hpp"
#include "map/mapview.hpp"
#include "settings/settings.hpp"
#include "map/tilelook.hpp"

namespace quill {

struct AnalysisEnv;

// A clickable folder tag of the Modern look.
struct FolderTag {
    Rect rect;
    NodePath path;  // from the scan root
};

struct MapInput {
    double wheel_steps = 0;
    double pinch = 1;
    bool back = false;
    bool forward = false;
    bool home = false;
    bool zoom_in = false;
    bool zoom_out = false;
};

// Ctrl + wheel zooms as a pinch by this factor per wheel line.
inline constexpr double kPinchPerLine = 1.1;

// Reads the frame's input for the map. `mouse_usable`: the pointer is not
// claimed elsewhere (nor over the file manager, outside the dock).
MapInput read_map_input(gui::FrameInput& input, bool mouse_usable, bool keys_to_map);

// From the deepest rectangle upward, the first whose screen size is at least
// 3 × 3 points; the first rectangle (the shown folder's own) is never taken.
std::optional<Rect> pick_visible_rect(std::span<const MapRect> rects, const MapRect& view,
                                           const Rect& widget);

// What the widget keeps between frames for its owner.
struct TreemapState {
    std::optional<NodePath> hover_path;  // from the root of the tree in view
    std::optional<std::string> hover_text;
    std::vector<FolderTag> folder_tags;
    // Extension colours, their generation and the tile style they were built for.
    std::shared_ptr<const ExtColourMap> ext_colours;
    std::uint32_t colour_generation = 0;
    std::optional<TileStyle> colours_style;
    std::weak_ptr<const ScanNode> colours_tree;  // the analysis they were built for
    // Pointer samples of a drag, for the release speed.
    std::deque<std::pair<MapClock::time_point, std::pair<float, float>>> drag_samples;
    bool skip_release_click = false;  // the release that ends a double click
    bool sunburst = false;            // the application's map-style flag
    bool in_dock = false;
};

// What the widget reads of and does to the application.
struct TreemapModel {
    std::shared_ptr<const ScanNode> tree;           // the analysis tree
    std::shared_ptr<const ScanNode> filtered_tree;  // Show matches only
    std::span<const ExtStat> ext_stats;
    NodePath* focus = nullptr;
    const std::optional<NodePath>* selection = nullptr;
    std::vector<NodePath> browser_selection;
    const Settings* settings = nullptr;
    TileLookInputs look_inputs;  // extension colours are filled in by the widget
    bool text_box_focus = false;
    bool pointer_elsewhere = false;
    std::optional<Rect> file_manager_rect;
    bool file_manager_has_keys = false;  // the last mouse press was inside the file manager
    bool file_manager_tree_layout = false;
    std::function<void(NodePath)> select;                      // App::expand_to_node
    std::function<std::string(const NodePath&)> tooltip;       // node_tooltip
};

struct MapResponse {
    Rect rect;
    bool hovered = false;
    bool clicked = false;
    bool secondary_clicked = false;
    bool double_clicked = false;
};

// Draws the map into all the space the current window offers.
std::optional<MapResponse> draw_treemap(TreemapModel& model, TreemapState& state, MapView& view, gui::Frame& frame);

// The statistics line of VORNIK_PROFILE.
std::string profile_line(const MapView& view);

// The treemap's model as the analysis fills it this frame.
TreemapModel treemap_model(AnalysisEnv& app);

// Fills in what the map's model says of the file manager beside it: where
// it lies, whether it has the keys, whether it shows the tree, and its
// several selected items for the map's outlines.
using FileManagerFacts = std::function<void(TreemapModel&)>;

// The application's map: the Storage Analysis central panel body, with the
// treemap or, while the map style selects it, the sunburst; where it lies.
Rect map_panel(AnalysisEnv& app, const FileManagerFacts& beside, gui::Frame& frame);

}  // namespace quill
