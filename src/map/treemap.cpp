/*
 * Turns a folder's child sizes into rectangles and stacks the nested rectangles into cushion
 * surfaces. Each layout comes from layout_rows: squarify calls it behind a size cut-off and an
 * optional cache, squarify_prefix for as many children as a path index needs. Because it places
 * whole rows, walks, path lookups and hit tests agree on the rectangles of a folder. Walks carry
 * the parent's surface down and add one ridge per level. The code relies on children sorted by
 * size, largest first and empty ones last. LayoutCache is shared between threads and does its
 * lookups and changes under its mutex.
 */
#include "map/treemap.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace quill {

// Along each axis the ridge is a parabola with slope 4h at one edge, 0 at the centre and -4h at
// the other, whatever the rectangle's size. For x from 0 to 10 and h = 0.5, k is 0.2, so bx grows
// by 2 and ax falls by 0.2: the slope 2·ax·x + bx is 2 at 0, 0 at 5 and -2 at 10. The constant
// term is dropped, as slopes do not depend on it.
void add_ridge(Cushion& c, const MapRect& r, double h) {
    // Written as a negation so that a NaN height adds nothing either.
    if (!(h > 0)) return;
    const double w = r.x1 - r.x0;
    if (w > 0) {
        const double k = 4 * h / w;
        c.bx += (r.x0 + r.x1) * k;
        c.ax -= k;
    }
    const double ht = r.y1 - r.y0;
    if (ht > 0) {
        const double k = 4 * h / ht;
        c.by += (r.y0 + r.y1) * k;
        c.ay -= k;
    }
}

// --- cache -----------------------------------------------------------------

std::size_t LayoutCache::KeyHash::operator()(const Key& k) const {
    std::uint64_t h = std::bit_cast<std::uintptr_t>(k.node) * 0x9E3779B97F4A7C15ull;
    h ^= k.size + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h ^= k.children + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    for (std::uint64_t b : k.bits) {
        h ^= b + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    }
    return static_cast<std::size_t>(h ^ (h >> 31));
}

// Rectangles are matched bit for bit, so a hit needs coordinates computed by the same steps; a
// difference in the last bit, or 0 against -0, only costs a miss.
LayoutCache::Key LayoutCache::key_of(const ScanNode& node, const MapRect& r) {
    return Key{&node,
               node.size,
               node.children.size(),
               {std::bit_cast<std::uint64_t>(r.x0), std::bit_cast<std::uint64_t>(r.y0),
                std::bit_cast<std::uint64_t>(r.x1), std::bit_cast<std::uint64_t>(r.y1)}};
}

void LayoutCache::serve(std::shared_ptr<const ScanNode> tree) {
    std::unordered_map<Key, LayoutRects, KeyHash> old;
    std::shared_ptr<const ScanNode> old_tree;
    {
        std::lock_guard guard(lock_);
        if (tree == tree_) return;
        // Map, total and tree change under one lock, so no other thread can meet the new tree
        // together with layouts of the old one.
        old.swap(map_);
        total_ = 0;
        old_tree = std::move(tree_);
        tree_ = std::move(tree);
    }
    // The old layouts (and possibly the old tree) are freed outside the lock.
}

std::size_t LayoutCache::total() const {
    std::lock_guard guard(lock_);
    return total_;
}

std::size_t LayoutCache::entries() const {
    std::lock_guard guard(lock_);
    return map_.size();
}

LayoutRects LayoutCache::find(const ScanNode& node, const MapRect& rect, std::size_t nz,
                              const ScanNode* tree) const {
    const Key key = key_of(node, rect);
    std::lock_guard guard(lock_);
    // Tested under the same lock as the lookup, so serve cannot swap the tree in between. A caller
    // that passes no tree must itself be working on the one served.
    if (tree && tree != tree_.get()) return nullptr;
    auto it = map_.find(key);
    if (it == map_.end() || it->second->size() != nz) return nullptr;
    // The result shares ownership, so it stays valid when the cache is emptied later.
    return it->second;
}

void LayoutCache::insert(const ScanNode& node, const MapRect& rect, LayoutRects rects, const ScanNode* tree) {
    const Key key = key_of(node, rect);
    const std::size_t n = rects->size();
    // Declared before the guard and therefore destroyed after it: other threads need not wait
    // while dropped layouts are freed.
    std::unordered_map<Key, LayoutRects, KeyHash> old;
    std::lock_guard guard(lock_);
    if (tree && tree != tree_.get()) return;
    // With 4,194,000 rectangles held, a layout of 3,000 would pass the limit of 4,194,304, so
    // everything is dropped and the total restarts at 3,000.
    if (total_ + n > kCacheMaxRects) {
        old.swap(map_);
        total_ = 0;
    }
    // The key may already exist when two threads missed it at the same time and both laid the
    // folder out. The pointer is passed as a copy, so it is still there to replace the entry,
    // whose old count comes off the total first.
    auto [it, fresh] = map_.try_emplace(key, rects);
    if (!fresh) {
        total_ -= it->second->size();
        it->second = std::move(rects);
    }
    total_ += n;
}

// --- squarify --------------------------------------------------------------

namespace {

// Folders with at least this many non-zero children are laid out whole and
// kept in the cache.
constexpr std::size_t kCacheMinChildren = 2048;

// Number of leading children of non-zero size.
std::size_t nonzero_children(const ScanNode& node) {
    const auto& ch = node.children;
    // The binary search is valid only while every child of size 0 stands behind the others.
    auto end = std::partition_point(ch.begin(), ch.end(), [](const ScanNode& c) { return c.size != 0; });
    return static_cast<std::size_t>(end - ch.begin());
}

const LayoutRects& empty_rects() {
    static const LayoutRects empty = std::make_shared<const std::vector<MapRect>>();
    return empty;
}

// Lays out the first nz children in rows until at least `need` rectangles
// exist (or all nz are placed).
std::vector<MapRect> layout_rows(const ScanNode& node, const MapRect& rect, std::size_t nz, std::size_t need) {
    // Each round fills the shorter side of the free rectangle with one row, then shrinks the
    // rectangle. For sizes 6, 6, 4, 3, 2, 2, 1 in a 6 by 4 rectangle, the first row takes 6 and 6
    // (worst ratio 1.5; adding the 4 would make it 4). It becomes a column 3 wide with two cells 2
    // high, leaving 3 by 4 for the rest.
    std::vector<MapRect> out;
    out.reserve(need >= nz ? nz : std::min(nz, need + 64));
    const auto& ch = node.children;
    double ox = rect.x0, oy = rect.y0, w = rect.width(), h = rect.height();
    double remaining = static_cast<double>(node.size);
    std::size_t i = 0;
    // The count is tested only between rows, since a row's thickness depends on all its children.
    // The result can exceed `need`, but its leading rectangles equal those of the full layout.
    while (i < nz && out.size() < need) {
        // Area per unit of size, taken afresh from what is left so that rounding in earlier rows
        // does not build up.
        const double s = w * h / remaining;
        const double side = std::min(w, h);
        const double side2 = side * side;
        const double a_first = static_cast<double>(ch[i].size) * s;
        double row_area = a_first;
        // Infinity always lets a second child join, so a row holds a single child only when that
        // child is the last.
        double prev_worst = std::numeric_limits<double>::infinity();
        std::size_t k = i + 1;
        for (; k < nz; ++k) {
            const double a_k = static_cast<double>(ch[k].size) * s;
            const double grown = row_area + a_k;
            // With sizes descending, the worst aspect ratio belongs to the row's first child
            // (length over thickness) or its newest (thickness over length), so only these two are
            // tested.
            const double worst = std::max(side2 * a_first / (grown * grown), grown * grown / (side2 * a_k));
            if (worst > prev_worst) break;
            row_area = grown;
            prev_worst = worst;
        }
        // A degenerate free rectangle (or a size total that ran out) gives
        // every child not yet placed an empty rectangle.
        if (!(side > 0) || !(row_area > 0) || !std::isfinite(row_area)) {
            out.resize(nz, MapRect{ox, oy, ox, oy});
            return out;
        }
        const double t = row_area / side;
        double offset = 0;
        if (w >= h) {
            for (std::size_t j = i; j < k; ++j) {
                const double len = static_cast<double>(ch[j].size) * s / t;
                out.push_back(MapRect{ox, oy + offset, ox + t, oy + offset + len});
                offset += len;
            }
            ox += t;
            w -= t;
        } else {
            for (std::size_t j = i; j < k; ++j) {
                const double len = static_cast<double>(ch[j].size) * s / t;
                out.push_back(MapRect{ox + offset, oy, ox + offset + len, oy + t});
                offset += len;
            }
            oy += t;
            h -= t;
        }
        remaining -= row_area / s;
        i = k;
    }
    return out;
}

}  // namespace

namespace {

// How many of the nz non-zero children of `node` get at least `min_area`
// of `rect` (all of them without a cut-off).
std::size_t shown_children(const ScanNode& node, const MapRect& rect, std::size_t nz, double min_area) {
    if (!(min_area > 0) || node.size == 0) return nz;
    // Areas are predicted from sizes alone, before any layout. At 100 by 50 and a folder size of
    // 1,000, one unit of size is worth 5, so a cut-off of 9 shows children of size 2 and up. The
    // search needs descending sizes.
    const double s0 = rect.area() / static_cast<double>(node.size);
    auto first = node.children.begin();
    auto end = std::partition_point(first, first + static_cast<std::ptrdiff_t>(nz), [&](const ScanNode& c) {
        return static_cast<double>(c.size) * s0 >= min_area;
    });
    return static_cast<std::size_t>(end - first);
}

}  // namespace

Layout squarify(const ScanNode& node, const MapRect& rect, double min_area, LayoutCache* cache,
                const ScanNode* tree) {
    const std::size_t nz = nonzero_children(node);
    if (node.children.empty() || node.size == 0 || nz == 0) return {empty_rects(), 0};

    const std::size_t shown = shown_children(node, rect, nz, min_area);
    if (shown == 0) return {empty_rects(), 0};

    if (cache && nz >= kCacheMinChildren) {
        // The cut-off is not part of the key: the stored layout holds all nz rectangles, and each
        // caller gets its own `shown` beside it.
        if (auto hit = cache->find(node, rect, nz, tree)) return {std::move(hit), shown};
        auto built = std::make_shared<const std::vector<MapRect>>(layout_rows(node, rect, nz, nz));
        cache->insert(node, rect, built, tree);
        return {std::move(built), shown};
    }

    auto rects = layout_rows(node, rect, nz, shown);
    // Drops the rectangles placed past the cut-off to complete the last row.
    rects.resize(shown);
    return {std::make_shared<const std::vector<MapRect>>(std::move(rects)), shown};
}

namespace {

// Like squarify without a cut-off and without the cache, but stops once at
// least `need` rectangles exist; `shown` = min(need, non-zero children).
Layout squarify_prefix(const ScanNode& node, const MapRect& rect, std::size_t need) {
    const std::size_t nz = nonzero_children(node);
    if (node.children.empty() || node.size == 0 || nz == 0 || need == 0) return {empty_rects(), 0};
    // With no minimum area, a path still resolves to nodes too small for a walk to show.
    const std::size_t shown = std::min(need, nz);
    auto rects = layout_rows(node, rect, nz, shown);
    rects.resize(shown);
    return {std::make_shared<const std::vector<MapRect>>(std::move(rects)), shown};
}

}  // namespace

// --- walks -----------------------------------------------------------------

namespace {

// One level of a cushion walk: the node gets its ridge, then either `cell`
// takes the node as one cell (a file, or a folder too small to divide),
// or `cell` takes the part of a folder whose children are too small to
// show (when there is such a part) and `child` each shown child that
// overlaps the clip rectangle, in layout order. Returns false as soon as
// one of them does.
template <class CellFn, class ChildFn>
bool cushion_step(const CushionWalk& walk, const ScanNode& node, const MapRect& rect, Cushion& cushion, double height,
                  CellFn&& cell, ChildFn&& child) {
    // Must come before the callbacks, which read this surface through their own reference and
    // expect the node's ridge in it.
    add_ridge(cushion, rect, height);
    const double min_side = walk.min_side;
    if (node.is_dir && rect.width() >= 2 * min_side && rect.height() >= 2 * min_side) {
        const Layout lay = squarify(node, rect, min_side * min_side, walk.cache, walk.tree);
        if (lay.shown == 0) return cell(0);
        // Handed over before the children, with the folder's full rectangle, so a visitor that
        // paints in order puts the children on top.
        if (lay.shown < nonzero_children(node)) {
            if (!cell(lay.shown)) return false;
        }
        const double child_height = height * walk.decay;
        for (std::size_t i = 0; i < lay.shown; ++i) {
            const MapRect& r = lay[i];
            // Only children are tested against the clip; the node a walk starts from is not.
            if (!walk.clip.overlaps(r)) continue;
            if (!child(i, r, child_height)) return false;
        }
        return true;
    }
    return cell(0);
}

}  // namespace

bool visit_cushions(const CushionWalk& walk, const ScanNode& node, const MapRect& rect, Cushion& cushion,
                    double height, NodePath& path) {
    return cushion_step(
        walk, node, rect, cushion, height,
        [&](std::size_t shown) { return walk.visitor(MapCell{&node, &path, rect, cushion, shown}); },
        [&](std::size_t i, const MapRect& r, double child_height) {
            path.push_back(static_cast<std::uint32_t>(i));
            // Each child starts from a copy of the parent's surface; a shared one would pile up
            // the ridges of siblings.
            Cushion child_cushion = cushion;
            const bool go_on = visit_cushions(walk, node.children[i], r, child_cushion, child_height, path);
            // Restores the path even when the walk stops. Cells only point to this path, so a
            // visitor must copy what it wants to keep.
            path.pop_back();
            return go_on;
        });
}

double cushion_piece_work(const CushionPiece& piece, double min_side) {
    if (!piece.walk) return 1;
    // With a smallest side of 2, a 100 by 40 rectangle counts 1,000 pixels: a folder of 50,000
    // files is rated 1,001, one of 300 files 301.
    const double pixels = min_side > 0 ? piece.rect.area() / (min_side * min_side) : piece.rect.area();
    return 1 + std::min(static_cast<double>(piece.node->files), std::max(0.0, pixels));
}

namespace {

// Adds `piece` to `out` as it stands when it holds at most `share` work,
// else the cells and pieces it opens up into, each treated the same way.
void open_up(const CushionWalk& walk, CushionPiece piece, double share, std::vector<CushionPiece>& out) {
    if (!piece.walk || !piece.node->is_dir || cushion_piece_work(piece, walk.min_side) <= share) {
        out.push_back(std::move(piece));
        return;
    }
    // By the time the callbacks run, this copy holds the node's own ridge: a cell takes it as its
    // finished surface, a child piece as its parent's surface, with the child's ridge still to be
    // added.
    Cushion surface = piece.cushion;
    cushion_step(
        walk, *piece.node, piece.rect, surface, piece.height,
        [&](std::size_t shown) {
            out.push_back(CushionPiece{piece.node, piece.path, piece.rect, surface, 0, shown, false});
            return true;
        },
        [&](std::size_t i, const MapRect& r, double child_height) {
            NodePath path = piece.path;
            path.push_back(static_cast<std::uint32_t>(i));
            open_up(walk, CushionPiece{&piece.node->children[i], std::move(path), r, surface, child_height, 0, true},
                    share, out);
            return true;
        });
}

}  // namespace

std::vector<CushionPiece> split_cushion_walk(const CushionWalk& walk, const ScanNode& node, const MapRect& rect,
                                             const Cushion& cushion, double height, std::size_t pieces) {
    CushionPiece whole{&node, {}, rect, cushion, height, 0, true};
    std::vector<CushionPiece> out;
    if (pieces <= 1) {
        out.push_back(std::move(whole));
        return out;
    }
    // A whole rated 1,001 split 8 ways gives a share of about 125.1, so a folder rated 125 stays
    // closed and one rated 126 is opened. The number of pieces returned can differ from `pieces`.
    const double share = cushion_piece_work(whole, walk.min_side) / static_cast<double>(pieces);
    open_up(walk, std::move(whole), share, out);
    return out;
}

std::optional<RectAndCushion> rect_of_path(const ScanNode& root, const MapRect& root_rect,
                                           std::span<const std::uint32_t> path, double height, double decay) {
    Cushion cushion;
    if (height > 0) add_ridge(cushion, root_rect, height);
    const ScanNode* node = &root;
    MapRect rect = root_rect;
    for (std::uint32_t e : path) {
        // The index is widened before adding 1, so the largest 32-bit index does not wrap to 0
        // where std::size_t has 64 bits.
        const Layout lay = squarify_prefix(*node, rect, std::size_t{e} + 1);
        if (e >= lay.shown) return std::nullopt;
        rect = lay[e];
        height *= decay;
        add_ridge(cushion, rect, height);
        node = &node->children[e];
    }
    return RectAndCushion{rect, cushion};
}

std::vector<MapRect> rects_along_path(const ScanNode& root, const MapRect& root_rect,
                                      std::span<const std::uint32_t> path) {
    // The result has one entry more than the path when every index has a cell; a shorter one tells
    // where the path broke off.
    std::vector<MapRect> out{root_rect};
    const ScanNode* node = &root;
    MapRect rect = root_rect;
    for (std::uint32_t c : path) {
        const Layout lay = squarify_prefix(*node, rect, std::size_t{c} + 1);
        if (c >= lay.shown) break;
        rect = lay[c];
        out.push_back(rect);
        node = &node->children[c];
    }
    return out;
}

std::optional<HitResult> hit_test(HitMemo& memo, const ScanNode& root, const MapRect& root_rect, double x, double y,
                                  double min_side, LayoutCache* cache) {
    if (!root_rect.contains(x, y)) return std::nullopt;
    HitResult out{{}, root_rect};
    const ScanNode* node = &root;
    const double m = min_side * min_side;
    for (std::size_t depth = 0;
         node->is_dir && out.rect.width() >= 2 * min_side && out.rect.height() >= 2 * min_side; ++depth) {
        // Layout rectangles do not depend on the cut-off, so a level is reusable when node, child
        // count and rectangle match. The memo must already serve this tree, as node addresses are
        // compared.
        const bool same_layout = depth < memo.levels.size() && [&] {
            const HitLevel& lv = memo.levels[depth];
            return lv.node == node && lv.child_count == node->children.size() && lv.rect == out.rect;
        }();
        if (same_layout && memo.levels[depth].min_area != m && memo.levels[depth].whole) {
            // The whole layout is kept: another cut-off (the zoom changed)
            // only shows more or fewer of its rectangles.
            HitLevel& lv = memo.levels[depth];
            lv.shown = std::min(shown_children(*node, out.rect, lv.rects->size(), m), lv.rects->size());
            lv.min_area = m;
        } else if (!same_layout || memo.levels[depth].min_area != m) {
            // Deeper levels were reached through the level being replaced, so they go with it; the
            // new level then lands exactly at index `depth`.
            memo.levels.resize(std::min(depth, memo.levels.size()));
            const Layout lay = squarify(*node, out.rect, m, cache);
            const bool whole = lay.rects->size() == nonzero_children(*node);
            memo.levels.push_back(HitLevel{out.rect, node, node->children.size(), m, lay.rects, lay.shown, whole});
        }
        // Taken only after the push_back above, which can move the levels in memory.
        const HitLevel& level = memo.levels[depth];
        const std::vector<MapRect>& rects = *level.rects;
        std::size_t found = level.shown;
        for (std::size_t i = 0; i < level.shown; ++i) {
            if (rects[i].contains(x, y)) {
                found = i;
                break;
            }
        }
        // No shown child holds the point, for example over children below the cut-off, so the
        // folder itself is the answer.
        if (found == level.shown || found >= node->children.size()) break;
        // The shown count was predicted from sizes, and a laid-out rectangle can come out slightly
        // smaller through rounding.
        if (rects[found].area() < m) break;
        out.path.push_back(static_cast<std::uint32_t>(found));
        out.rect = rects[found];
        node = &node->children[found];
    }
    return out;
}

}  // namespace quill
