#pragma once
// Tile building: the focus folder's layout within one area, cut
// down to the rectangles the GPU draws (TileInstance) at one fixed scale,
// with label candidates, highlight markers and, when no GPU renderer
// exists, a CPU raster of the same area. Builds run off the interface
// thread on a small pool, each with its own cancel flag, and send the
// finished tile over the map view's channel.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/channel.hpp"
#include "map/cpuraster.hpp"
#include "map/tilelook.hpp"
#include "map/treemap.hpp"

namespace quill {

// One rectangle to draw; the per-instance vertex format of the GPU path.
// Coordinates are tile pixels: (layout − tile origin) × tile scale.
struct TileInstance {
    float rect[4];           // x0, y0, x1, y1
    float grad[4];           // slope at p: (grad0·p.x + grad1, grad2·p.y + grad3)
    std::uint8_t color[4];   // red, green, blue, alpha
    std::uint32_t flags;     // kInstanceFlat | kInstanceAverage
};
static_assert(sizeof(TileInstance) == 40, "the vertex format is 40 bytes without gaps");

inline constexpr std::uint32_t kInstanceFlat = 1;     // flat fill, no shading
inline constexpr std::uint32_t kInstanceAverage = 2;  // folder area in the mean colour of its small children

enum class TileKind : std::uint8_t { Overview = 0, Detail = 1 };

// A label candidate: a file's path relative to the tile's focus folder and
// its layout rectangle (unclipped).
struct TileLabel {
    NodePath path;
    MapRect rect;
    bool operator==(const TileLabel&) const = default;
};

using TileInstances = std::shared_ptr<const std::vector<TileInstance>>;

// Which instance lies at each pixel of a tile: 1 + the index of the last
// instance whose rectangle holds the pixel's centre, 0 where none does. The
// GPU renderer shades the tile's pixels from it instead of drawing every
// instance every frame.
struct TileIds {
    std::vector<std::uint32_t> ids;  // rows top to bottom, each left to right
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    float box[4] = {0, 0, 0, 0};  // the tile pixels covered: x0, y0, x1, y1
    float texel = 1;              // raster pixels per tile pixel
};

inline constexpr double kMaxTileIdPixels = 8'388'608.0;
inline constexpr std::uint32_t kMaxTileIdSide = 8192;

// The id raster of a tile's instances. It covers the instances within the
// tile's background (the first instance, when flat) in whole tile pixels,
// at one raster pixel per tile pixel unless that would take more than
// `max_pixels`, or more than `max_side` on a side. None without an instance
// that has an area.
std::optional<TileIds> raster_tile_ids(std::span<const TileInstance> instances, double max_pixels = kMaxTileIdPixels,
                                       std::uint32_t max_side = kMaxTileIdSide);

struct MapTile {
    std::optional<std::uint64_t> texture;  // GPU texture of the image, attached by the map view
    std::vector<TileLabel> labels;
    std::optional<CpuImage> image;
    TileInstances instances;
    std::shared_ptr<const TileIds> ids;  // GPU tiles
    std::uint64_t id = 0;
    std::uint64_t look_key = 0;
    MapRect focus_rect;
    MapRect area;
    MapRect clip;
    double origin_x = 0;
    double origin_y = 0;
    double scale = 1;
};

struct TileMessage {
    MapTile tile;
    std::uint64_t layer_id = 0;
    double build_ms = 0;
    TileKind kind = TileKind::Overview;
};

// The map view's side of every build it starts.
struct TileContext {
    std::shared_ptr<const ScanNode> root;
    TileLookValues look;
    std::shared_ptr<const TileColourFn> colour_fn;
    std::uint64_t look_key = 0;
    std::shared_ptr<const MatchFn> match_fn;  // only in Highlight mode
    double cushion_height = kDefaultCushionHeight;
    double scale_factor = kDefaultScaleFactor;
    Rgba background{0, 0, 0, 255};
    double pixels_per_point = 1;
    bool cpu = false;  // also rasterise: no GPU renderer exists
    std::shared_ptr<LayoutCache> cache;
    Sender<TileMessage> sender;
    std::function<void()> repaint;  // may be empty; safe to call from any thread
};

// Everything one build receives; the build owns it.
struct TileJob {
    NodePath focus_path;
    TileLookValues look;
    std::shared_ptr<const TileColourFn> colour_fn;
    std::uint64_t look_key = 0;
    std::shared_ptr<const MatchFn> match_fn;
    double cushion_height = kDefaultCushionHeight;
    double scale_factor = kDefaultScaleFactor;
    Rgba background{0, 0, 0, 255};
    std::shared_ptr<const ScanNode> root;
    std::shared_ptr<LayoutCache> cache;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::uint64_t layer_id = 0;
    std::uint64_t tile_id = 0;
    MapRect focus_rect;
    MapRect area;
    double scale = 1;
    double pixels_per_point = 1;
    TileKind kind = TileKind::Overview;
    bool cpu = false;
};

// The handle of a running build, kept by the map layer.
struct TileBuild {
    std::shared_ptr<std::atomic<bool>> cancel;
    std::uint64_t tile_id = 0;
    std::uint64_t look_key = 0;
    MapRect focus_rect;
    MapRect area;
    double scale = 1;

    void cancel_build() const {
        if (cancel) cancel->store(true, std::memory_order_relaxed);
    }
};

// Gathers highlight marker points during one build: one marker per cell of
// 24 points at the tile's scale, at the mean position of its points.
class MarkerGrid {
public:
    static constexpr std::size_t kMaxCells = 20000;

    explicit MarkerGrid(double cell_size) : cell_(cell_size) {}

    double cell_size() const { return cell_; }
    std::size_t size() const { return cells_.size(); }

    struct Key {
        std::int64_t x, y;
        bool operator==(const Key&) const = default;
    };
    Key key_of(double x, double y) const;
    bool holds(Key k) const { return cells_.contains(k); }

    void add(double x, double y);
    void cover(Key k) { covered_.insert(k); }

    // The marker centres of every cell not covered, sorted by x, then y.
    std::vector<std::pair<double, double>> markers() const;

private:
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    struct Cell {
        double sum_x = 0, sum_y = 0;
        std::uint32_t count = 0;
    };
    double cell_;
    std::unordered_map<Key, Cell, KeyHash> cells_;
    std::unordered_set<Key, KeyHash> covered_;
};

// Builds one tile; none when the focus path no longer leads to a node or the
// build was cancelled.
std::optional<TileMessage> build_tile(const TileJob& job);

// Builds and sends; a sent tile asks for a repaint. A cancelled build, or
// one whose receiver is gone, leaves no trace.
void run_tile_job(const TileJob& job, const Sender<TileMessage>& sender, const std::function<void()>& repaint);

// Starts a build on the tile pool and returns its handle.
TileBuild spawn_tile_build(TileKind kind, std::uint64_t tile_id, const MapRect& focus_rect, double scale,
                           const MapRect& area, NodePath focus_path, std::uint64_t layer_id, const TileContext& ctx);

// Number of threads of the tile pool.
std::size_t tile_pool_threads();
// Builds posted to the pool and not yet ended, taken in or not (tests wait
// for none to run before their process ends).
std::size_t unfinished_tile_builds();

// The built tiles of one map layer.
struct LayerTiles {
    const MapTile* overview = nullptr;
    const MapTile* detail = nullptr;
    MapRect focus_rect;  // the layer's focus rectangle
};

struct ChosenTiles {
    std::vector<const MapTile*> draw;  // at most two, the first drawn under the second
    const MapTile* label_tile = nullptr;
};

// Which built tiles to draw for the visible rectangle (layout units) at a
// viewport `viewport_px` pixels wide, under the current look key.
ChosenTiles choose_tiles(const LayerTiles& layer, const MapRect& visible, double viewport_px, std::uint64_t look_key);

// rect_of_path started at a folder with its rectangle, following the path
// only from index `first` on.
std::optional<RectAndCushion> rect_of_path_below(const ScanNode& folder, const MapRect& folder_rect,
                                                 std::span<const std::uint32_t> path, std::size_t first,
                                                 double cushion_height, double scale_factor);

}  // namespace quill
