#pragma once
// The state of one treemap between frames: the folder shown (its layer with
// the layout rectangle, the tiles built for it and the builds in flight),
// the camera, the animation that opens a folder out of its place or shrinks
// it back, hover and light, Back/Forward history and the shared layout
// cache. Interface thread only; tile builds run on the tile pool and hand
// their tiles back over the view's channel.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "map/camera.hpp"
#include "base/geometry.hpp"
#include "base/repaint.hpp"
#include "map/tilegpu.hpp"
#include "map/tiles.hpp"
#include "map/treemap.hpp"

namespace quill {

using MapClock = std::chrono::steady_clock;

// What the frame gives the map view beyond its arguments.
struct MapFrame {
    MapClock::time_point now{};
    std::uint64_t frame_number = 0;  // the toolkit's frame number
    std::shared_ptr<Repainter> repaint;
    double pixels_per_point = 1;
};

// Textures of CPU-rendered tiles. The GL store splits an image wider or
// taller than the largest texture the driver allows into several textures.
class MapTextures {
public:
    virtual ~MapTextures() = default;
    // Uploads a tile's image under the name "treemap-{tile id}"; gives a handle.
    virtual std::uint64_t upload(std::uint64_t tile_id, const CpuImage& image) = 0;
    virtual void release(std::uint64_t handle) = 0;
};

// Where the map view paints.
class MapPainter {
public:
    virtual ~MapPainter() = default;
    // A GPU tile draw over the panel, clipped to `clip` (screen points).
    virtual void tile(const TileDraw& draw, const Rect& panel, const Rect& clip,
                      const std::shared_ptr<GlTileState>& gl) = 0;
    // A CPU tile's texture stretched over `screen`, tinted white × alpha.
    virtual void image(std::uint64_t texture, const Rect& screen, const Rect& clip, float alpha) = 0;
};

// One laid-out folder.
struct MapLayer {
    std::optional<MapTile> overview;
    std::optional<MapTile> detail;
    NodePath path;
    HitMemo hits;
    std::uint64_t id = 0;
    MapRect rect;
    std::optional<TileBuild> overview_job;
    std::optional<TileBuild> detail_job;
};

struct FolderAnim {
    MapLayer other;
    MapRect inner;
    MapRect from;
    MapRect to;
    double progress = 0;
    double duration = 0;
    bool opening = true;
};

struct NormRect {
    double x0 = 0, y0 = 0, x1 = 1, y1 = 1;
    bool operator==(const NormRect&) const = default;
};
using PendingNav = std::variant<std::monostate, NormRect, NodePath>;

struct MapHistoryEntry {
    NodePath path;
    NormRect rect;
    bool operator==(const MapHistoryEntry&) const = default;
};

// The look values and the lighting switch handed over by the widget.
struct PaintParams {
    TileLookValues look;
};

struct HoverCell {
    NodePath path;  // relative to the folder shown
    MapRect rect;
};

struct UpdateResult {
    std::optional<HoverCell> hovered;
    bool repaint = false;
};

struct LabelCandidate {
    TileLabel label;
    Rect screen;
    float alpha = 1;
};

class MapView {
public:
    explicit MapView(TileRenderer renderer = TileRenderer::none(), std::shared_ptr<MapTextures> textures = nullptr);
    ~MapView();
    MapView(MapView&&) = default;
    MapView& operator=(MapView&&) = default;

    void set_focus(const MapFrame& frame, const std::shared_ptr<const ScanNode>& tree, const NodePath& path,
                   const Rect& panel, const NavOptions& options);
    UpdateResult update(MapPainter* painter, const MapFrame& frame, const std::shared_ptr<const ScanNode>& tree,
                        const Rect& panel, std::optional<std::pair<float, float>> pointer,
                        const PaintParams& params, const NavOptions& options);
    void invalidate();
    void finish_anim();
    std::optional<HoverCell> hover_at(const ScanNode& root, const Rect& panel, double x, double y);
    std::vector<LabelCandidate> label_candidates(const Rect& panel);

    // Navigation and history.
    void push_history();
    void back(const NavOptions& options);
    void forward(const NavOptions& options);
    void go_to_path(const ScanNode& root, const NodePath& target, const NavOptions& options);
    void zoom_out(const ScanNode& root, const NavOptions& options);
    // The place on screen as a history entry (none without a layer).
    std::optional<MapHistoryEntry> current_place() const;
    // Whether Back / Forward would move (for the toolbar).
    bool can_go_back() const;
    bool can_go_forward() const;

    // The look handed over by the widget; the previous one is let go.
    void set_look(TileLook look);
    std::optional<std::uint64_t> look_key() const { return look_key_; }
    double cushion_height() const { return look_ ? look_->cushion_height : kDefaultCushionHeight; }
    double scale_factor() const { return look_ ? look_->scale_factor : kDefaultScaleFactor; }

    // --- state, read by the widget, the toolbar and tests ---
    Camera camera;
    TileRenderer renderer;
    PendingNav pending_nav;
    std::optional<MapLayer> layer;
    std::optional<FolderAnim> anim;
    std::vector<MapHistoryEntry> history;
    std::optional<NodePath> requested_focus;
    std::shared_ptr<LayoutCache> layout_cache;
    std::map<NodePath, float> tag_fades;
    std::size_t history_index = 0;
    std::uint64_t frame_count = 0;
    double build_ms = 0;
    double update_ms = 0;
    float fade = 0;
    bool dragging = false;

    // Test hooks: builds started so far, tiles dropped.
    std::uint64_t builds_started = 0;
    std::uint64_t tiles_dropped = 0;
    // The sending end handed to builds (tests inject tiles through it).
    const Sender<TileMessage>& tile_sender() const { return tile_tx_; }
    bool builds_in_flight() const;
    const std::shared_ptr<MapTextures>& textures() const { return textures_; }

private:
    void install_layer(MapLayer layer, double w, double h, bool reset);
    void apply_pending(const PendingNav& pending, const NavOptions& options, bool animated);
    TileContext tile_context(const MapFrame& frame, const std::shared_ptr<const ScanNode>& tree) const;
    void collect_tiles();
    void sweep_textures();
    void track(const TileBuild& build);

    // Frame number as the widget last saw it, so that the map knows whether
    // it was drawn recently.
    std::optional<std::uint64_t> last_update_frame_;
    // The hovered cell with its lift (0 to 1), and the cell hovered before,
    // fading out.
    std::optional<std::pair<MapRect, float>> hover_;
    std::optional<std::pair<MapRect, float>> previous_hover_;
    MapClock::time_point last_moved_{};  // a place still for 0.45 s goes into the history
    std::optional<MapClock::time_point> last_frame_;
    std::optional<MapClock::time_point> resize_since_;  // the panel's size first differed from the layout's
    std::uint64_t next_id_ = 0;                // layer and tile ids
    std::pair<double, double> pointer_{0, 0};  // layout units
    float light_ = 0;                          // the pointer light, 0 to 1
    float last_dt_ = 0;                        // the last update's time step
    bool was_animating_ = false;               // the last update asked for another frame
    // The cancel flags of builds started and maybe still running; the view
    // waits briefly for them when it goes, so that no build outlives it.
    std::vector<std::weak_ptr<std::atomic<bool>>> started_;
    std::weak_ptr<const ScanNode> tree_;
    std::optional<TileLook> look_;
    std::optional<std::uint64_t> look_key_;
    std::shared_ptr<Repainter> repaint_;
    Sender<TileMessage> tile_tx_;
    Receiver<TileMessage> tile_rx_;
    std::shared_ptr<MapTextures> textures_;
    std::map<std::uint64_t, std::uint64_t> texture_of_tile_;
    double pixels_per_point_ = 1;
    MapClock::time_point focus_time_{};
};

// A layout rectangle on the screen under a view of the panel, each
// coordinate clamped to ±10,000,000 points.
Rect layout_to_screen(const MapRect& r, const MapRect& view, const Rect& panel);

// The uniforms of one tile draw (pure; the shader arithmetic's inputs).
struct UniformInputs {
    MapRect view;             // layout rectangle on the panel
    double panel_px_w = 1, panel_px_h = 1;
    double origin_x = 0, origin_y = 0;
    double scale_x = 1, scale_y = 1;  // tile px per layout unit on each axis
    float alpha = 1;
    const TileLookValues* look = nullptr;
    bool lit = false;         // the current layer outside a transition
    float light = 0;          // the interactive light level
    double pointer_x = 0, pointer_y = 0;  // layout units
    std::optional<std::pair<MapRect, float>> hover, previous_hover;  // layout units
    MapRect tile_clip;        // the tile's clip rectangle, layout units
};
TileUniforms tile_uniforms(const UniformInputs& in);

// The "trans=" field of the trace line: "None" or "Some((true, 0.45))".
std::string trans_text(const std::optional<FolderAnim>& anim);

}  // namespace quill
