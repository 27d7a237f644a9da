#pragma once
// The sunburst: the folder in focus as a disc in the middle, its contents as
// the first ring around it and every further ring one folder level deeper,
// up to six rings, each segment's angle proportional to its size. It shares
// the focus folder with the treemap, so opening a folder in one view shows
// it in the other. Drawn in immediate mode every frame into all the space
// the caller gives it; the segment list is cached by centre folder.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "gui/frame.hpp"
#include "map/mapcolours.hpp"
#include "settings/settings.hpp"
#include "map/tilelook.hpp"


namespace quill {

struct TreemapModel;
struct TreemapState;

// One drawn segment.
struct SunburstSegment {
    NodePath path;        // the node, relative to the centre folder (length = depth)
    float start = 0;      // radians, 0 at the top, growing clockwise on screen
    float end = 0;
    std::uint16_t depth = 0;  // ring number, 1 for the innermost ring
    bool operator==(const SunburstSegment&) const = default;
};

inline constexpr std::uint16_t kSunburstRings = 6;
inline constexpr float kSunburstMinSpan = 0.003f;
inline constexpr float kSunburstFullTurn = 6.2831855f;  // 2π as f32

// The segments of the rings around `centre`, in pre-order (a segment
// before the segments inside it). A child whose span would be under
// `min_span` ends its level: every later sibling is smaller still.
std::vector<SunburstSegment> sunburst_segments(const ScanNode& centre, std::uint16_t max_depth = kSunburstRings,
                                               float min_span = kSunburstMinSpan);

// The rings of one frame, in points.
struct SunburstGeometry {
    float cx = 0, cy = 0;
    float outer = 30;   // R
    float centre = 0;   // r0
    float ring = 0;     // w
    std::uint16_t rings = 1;  // D
};
SunburstGeometry sunburst_geometry(const Rect& widget, std::span<const SunburstSegment> segments);

// What lies under a point: the centre disc, a segment (its index), or neither.
struct SunburstHit {
    bool in_centre = false;
    std::optional<std::size_t> segment;
};
SunburstHit sunburst_hit(const SunburstGeometry& g, std::span<const SunburstSegment> segments, float x, float y);

// The segment list with the centre folder and the tree it was built for.
// The application drops it whenever the tree shown changes; it also
// rebuilds on its own when handed another tree.
struct SunburstCache {
    std::optional<NodePath> centre;
    std::weak_ptr<const ScanNode> tree;
    std::vector<SunburstSegment> segments;
    std::unordered_map<NodePath, std::size_t, NodePathHash> index;  // segment path to its place in the list

    void drop() { *this = SunburstCache{}; }
    // Rebuilds the list unless it was built for this centre of this tree.
    void refresh(const std::shared_ptr<const ScanNode>& tree, const ScanNode& centre_node, const NodePath& focus);
    // The drawn segment with the longest path that leads `below` (a path
    // relative to the centre), or nothing.
    std::optional<std::size_t> deepest_drawn(std::span<const std::uint32_t> below) const;
};

// What the sunburst keeps between frames in the application state.
struct SunburstState {
    SunburstCache cache;
    float wheel = 0;  // wheel movement in points, while the pointer stays over the sunburst
};

// --- colours -----------------------------------------------------------------

// Each component times f, plus 0.5, clamped to 0..255 and truncated.
Rgba scale_colour(Rgba c, float f);
// The hover highlight: each of red, green and blue 30 % toward white, opaque.
Rgba hover_colour(Rgba c);
// A folder's colour in Type mode, from its branch (the first two positions
// of its path below the centre) and its ring.
Rgba folder_branch_colour(std::span<const std::uint32_t> path, std::uint16_t depth);

// The colour rules of the segments for one frame.
class SunburstColouring {
public:
    explicit SunburstColouring(const TileLookInputs& inputs);
    // The colour of a segment's node; `shown_path` is its path from the root
    // of the tree shown (the focus path followed by the segment's path).
    Rgba operator()(const ScanNode& node, const NodePath& shown_path, const SunburstSegment& segment) const;

private:
    const TileLookInputs& in_;
    TreeFilter filter_;
    bool filter_active_ = false;
    bool match_valid_ = false;
    bool translate_ = false;  // look up full-tree paths through the filtered view
    std::int64_t now_ = 0;
};

// --- text --------------------------------------------------------------------

// The centre folder's name as shown: whole when it fits, else the first n
// characters and "…" for the largest n from the whole length down to 2 that
// fits, else the first character and "…".
std::string centre_name_text(std::string_view name, const std::function<bool(std::string_view)>& fits);

// --- the widget --------------------------------------------------------------

// What the sunburst reads of and does to the application.
struct SunburstModel {
    std::shared_ptr<const ScanNode> tree;           // the analysis tree
    std::shared_ptr<const ScanNode> filtered_tree;  // Show matches only, when a filtered view exists
    NodePath* focus = nullptr;                      // the centre folder, in the tree shown
    const std::optional<NodePath>* selection = nullptr;
    std::vector<NodePath> browser_selection;        // App::browser_selection_paths
    std::optional<std::string>* hover_text = nullptr;
    const Settings* settings = nullptr;             // in effect: show_labels, selection_color
    TileLookInputs look_inputs;  // colour mode, extension colours, filter, highlight, duplicates, changes, views
    bool dark = true;            // the interface's dark visuals
    std::function<void(NodePath)> select;                                   // App::expand_to_node
    std::function<std::string(const NodePath&)> tooltip;                    // node_tooltip
    std::function<std::optional<std::string>(const NodePath&)> fs_path;     // App::node_fs_path
};

// Draws the sunburst into all the space the current window offers and
// applies the frame's clicks and wheel to the model.
void draw_sunburst(SunburstModel& model, SunburstState& state, gui::Frame& frame);

// The sunburst's model from the treemap widget's, for the map panel that
// draws either: the same trees, focus, selections, settings and colour
// inputs, and the treemap state's hover text as the shared hover slot.
SunburstModel sunburst_model(const TreemapModel& treemap, TreemapState& treemap_state, bool dark,
                             std::function<std::optional<std::string>(const NodePath&)> fs_path);

}  // namespace quill
