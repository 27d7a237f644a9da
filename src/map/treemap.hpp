#pragma once
// The geometry of the treemap: squarified layouts of one folder at a time,
// cushion coefficients accumulated level by level, walks over the visible
// cells, and the questions the camera, the tile builders and the widget ask
// (the rectangle of a path, the node under a point).
//
// Nothing is laid out for a whole tree in advance: every call lays out only
// the folders on its way, on the calling thread. Layouts of very large
// folders are kept in a shared LayoutCache.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "scan/scan.hpp"

namespace quill {

// An axis-aligned rectangle in layout units; y grows downwards. A point is
// inside when x0 <= x < x1 and y0 <= y < y1.
struct MapRect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    double area() const { return width() * height(); }
    double centre_x() const { return (x0 + x1) * 0.5; }
    double centre_y() const { return (y0 + y1) * 0.5; }
    bool contains(double x, double y) const { return x0 <= x && x < x1 && y0 <= y && y < y1; }
    // Strict overlap: rectangles that only touch do not overlap.
    bool overlaps(const MapRect& o) const { return o.x1 > x0 && x1 > o.x0 && o.y1 > y0 && y1 > o.y0; }
    bool operator==(const MapRect&) const = default;
};

// The shading surface of a cell: height = ax·x² + bx·x + ay·y² + by·y.
struct Cushion {
    double ax = 0, ay = 0, bx = 0, by = 0;
    bool operator==(const Cushion&) const = default;
};

// Adds a node's ridge of height h over its rectangle to the surface. An axis
// of zero extent adds nothing; h <= 0 adds nothing at all.
void add_ridge(Cushion& cushion, const MapRect& rect, double h);

// A shared, immutable list of child rectangles in child order.
using LayoutRects = std::shared_ptr<const std::vector<MapRect>>;

struct Layout {
    LayoutRects rects;      // never null; may be empty
    std::size_t shown = 0;  // leading rectangles the caller may use

    const MapRect& operator[](std::size_t i) const { return (*rects)[i]; }
};

// The cache is emptied before it would hold more rectangles than this.
inline constexpr std::size_t kCacheMaxRects = 4194304;

// Layouts of very large folders, shared by a map view and its tile builds.
//
// Entries are keyed by the node's address and the rectangle's bits. An
// address names a node only while that node is alive, so the cache holds the
// tree it serves: while the cache lives, no node of that tree can be freed
// and its address given to a node of another tree. Serving a different tree
// (`serve`) empties the cache first. A caller still working on an older
// tree names that tree's root, and the cache then neither serves nor keeps
// its layouts: once that tree is freed, their addresses could name nodes
// of a new one.
class LayoutCache {
public:
    LayoutCache() = default;
    explicit LayoutCache(std::shared_ptr<const ScanNode> tree) : tree_(std::move(tree)) {}
    LayoutCache(const LayoutCache&) = delete;
    LayoutCache& operator=(const LayoutCache&) = delete;

    // Makes the cache serve `tree`; a different tree than before empties it.
    void serve(std::shared_ptr<const ScanNode> tree);

    std::size_t total() const;    // rectangles held by all stored layouts
    std::size_t entries() const;  // stored layouts

    // Looks up the layout of the nz non-zero children of `node` in `rect`;
    // nullptr on a miss, or when `tree` is given and is not the tree served.
    LayoutRects find(const ScanNode& node, const MapRect& rect, std::size_t nz,
                     const ScanNode* tree = nullptr) const;
    // Stores a layout, emptying the cache first when it would grow past
    // kCacheMaxRects; nothing when `tree` is given and is not the tree served.
    void insert(const ScanNode& node, const MapRect& rect, LayoutRects rects, const ScanNode* tree = nullptr);

private:
    // The node's address and the rectangle's bits; the node's size and
    // child count only guard against a node changed in place.
    struct Key {
        const ScanNode* node;
        std::uint64_t size;
        std::size_t children;
        std::uint64_t bits[4];
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const;
    };
    static Key key_of(const ScanNode& node, const MapRect& rect);

    mutable std::mutex lock_;
    std::shared_ptr<const ScanNode> tree_;
    std::unordered_map<Key, LayoutRects, KeyHash> map_;
    std::size_t total_ = 0;
};

// Lays out the children of `node` inside `rect`. With min_area > 0 only the
// leading children whose area reaches min_area are shown. Never fails; an
// empty layout with shown 0 means no child gets a cell. A folder with at
// least 2,048 children of non-zero size is laid out whole and kept in the
// cache. `tree`, when given, is the root of the tree `node` belongs to (see
// LayoutCache).
Layout squarify(const ScanNode& node, const MapRect& rect, double min_area, LayoutCache* cache,
                const ScanNode* tree = nullptr);

// What a walk hands to its visitor for each cell.
struct MapCell {
    const ScanNode* node = nullptr;
    const NodePath* path = nullptr;  // child positions from the walk's root
    MapRect rect;
    Cushion cushion;  // includes the node's own ridge
    // 0 for a leaf of the walk; otherwise the number of children laid out
    // for a folder whose smallest children fell under the minimum area.
    std::size_t shown = 0;
};

using CellVisitor = std::function<bool(const MapCell&)>;

struct CushionWalk {
    MapRect clip;
    CellVisitor visitor;  // returns false to stop the walk
    double min_side = 0;
    LayoutCache* cache = nullptr;
    double decay = 1;  // ridge height factor per level
    const ScanNode* tree = nullptr;  // the root of the tree walked, for the cache
};

// Visits the cells of `node` (in `rect`) that overlap the clip rectangle and
// are large enough. `cushion` is the parent's surface and gets the node's
// ridge of height `height`; `path` is extended and shortened as the walk
// descends. Returns false when the visitor stopped the walk.
bool visit_cushions(const CushionWalk& walk, const ScanNode& node, const MapRect& rect, Cushion& cushion,
                    double height, NodePath& path);

// A part of a cushion walk cut off for work on another thread: a cell to
// hand to the visitor as it stands, or (`walk`) a node whose walk is still
// to be done from the surface of its parent in `cushion` with its ridge
// `height`. `path` runs from the node the walk was split from.
struct CushionPiece {
    const ScanNode* node = nullptr;
    NodePath path;
    MapRect rect;
    Cushion cushion;
    double height = 0;
    std::size_t shown = 0;  // a cell's first child not shown
    bool walk = false;
};

// About how many cells a piece's walk meets: its files, at most its pixels
// (its area over the smallest side squared); 1 for a cell.
double cushion_piece_work(const CushionPiece& piece, double min_side);

// Splits the walk of `node` into open walks and the cells met on the way,
// opening up the piece with the most work until none holds more than one
// `pieces`-th of the whole. Visiting the pieces in
// order, each cell as it stands and each open walk with visit_cushions,
// gives the visitor the same cells in the same order as one walk of
// `node` from `cushion` and `height`.
std::vector<CushionPiece> split_cushion_walk(const CushionWalk& walk, const ScanNode& node, const MapRect& rect,
                                             const Cushion& cushion, double height, std::size_t pieces);

struct RectAndCushion {
    MapRect rect;
    Cushion cushion;
};

// The rectangle and surface of the node at `path` below `root`. None when an
// index of the path has no cell (a child of size 0, or past the last child).
std::optional<RectAndCushion> rect_of_path(const ScanNode& root, const MapRect& root_rect,
                                           std::span<const std::uint32_t> path, double height, double decay);

// The root rectangle followed by the rectangle of every node along the path,
// stopping at the first index without a cell.
std::vector<MapRect> rects_along_path(const ScanNode& root, const MapRect& root_rect,
                                      std::span<const std::uint32_t> path);

// One level of the hit-test memo. It shares the layout rather than copying
// it: a folder of millions of files is laid out once, and a zoom that only
// changes the cut-off reuses the whole layout.
struct HitLevel {
    MapRect rect;
    const ScanNode* node = nullptr;
    std::size_t child_count = 0;
    double min_area = 0;
    LayoutRects rects;       // at least the first `shown` rectangles
    std::size_t shown = 0;
    bool whole = false;      // `rects` holds every non-zero child's rectangle
};

// The hit-test memo a caller keeps between calls. Levels are keyed by node
// address, so the memo holds the tree it was filled from; hit testing a
// different tree (`serve`) drops every level first.
struct HitMemo {
    std::shared_ptr<const ScanNode> tree;
    std::vector<HitLevel> levels;

    void serve(std::shared_ptr<const ScanNode> t) {
        if (t != tree) {
            levels.clear();
            tree = std::move(t);
        }
    }
};

struct HitResult {
    NodePath path;
    MapRect rect;
};

// The deepest node under the point, and its rectangle. None when the point
// is outside the root rectangle.
std::optional<HitResult> hit_test(HitMemo& memo, const ScanNode& root, const MapRect& root_rect, double x, double y,
                                  double min_side, LayoutCache* cache);

}  // namespace quill
