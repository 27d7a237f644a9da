/*
 * Checks the treemap geometry, from the layout of a single folder up to walks over whole trees and
 * the search for the cell under a point, often by getting the same cells in two ways and comparing
 * them. squarify gives a folder's children rectangles under the children's own indices,
 * LayoutCache keeps large layouts between calls, visit_cushions descends the tree and hands cells
 * to a visitor, and rect_of_path and hit_test find one cell from a path or a point. Those
 * comparisons use exact equality on doubles, so a route that rounds differently fails. Caches and
 * memos carry state from call to call, so the order of calls inside their tests matters.
 */
#include "map/treemap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "support/map_trees.hpp"
#include "scan/synthetic.hpp"

namespace quill {
namespace {

using testing::file_node;
using testing::folder_node;
using testing::folder_of_sizes;
using testing::random_tree;

// The modulo plus one gives sizes from 1 to 100000, never 0, so all n entries count towards the
// cache's threshold of non-zero children. The same seed gives the same series again, which lets a
// test rebuild an identical folder.
std::vector<std::uint64_t> sizes_series(std::size_t n, std::uint64_t seed) {
    testing::Lcg rng{seed};
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(1 + rng.next() % 100000);
    return out;
}

// --- squarify ----------------------------------------------------------------

TEST(Squarify, AreasAreProportionalToSizes) {
    struct Case {
        const char* what;
        std::vector<std::uint64_t> sizes;
        MapRect rect;
    };
    // In the first case the sizes add up to 24 and the rectangle covers 240000, so a child of size
    // 6 must get 60000. The dominant case gives its small children about a millionth of the area
    // each, still far above the tolerance of 1e-9.
    const Case cases[] = {
        {"square", {6, 6, 4, 3, 2, 2, 1}, {0, 0, 600, 400}},
        {"tall", {50, 20, 20, 5, 3, 1, 1}, {10, 20, 40, 900}},
        {"one dominant", {1000000, 1, 1, 1}, {0, 0, 1, 1}},
        {"many", sizes_series(5000, 7), {-300, -200, 1300, 700}},
        {"many in a sliver", sizes_series(3000, 11), {0, 0, 10000, 3}},
    };
    for (const auto& c : cases) {
        const ScanNode dir = folder_of_sizes(c.sizes);
        const Layout lay = squarify(dir, c.rect, 0, nullptr);
        ASSERT_EQ(lay.shown, dir.children.size()) << c.what;
        const double folder_area = c.rect.area();
        double sum = 0;
        for (std::size_t i = 0; i < lay.shown; ++i) {
            const MapRect& r = lay[i];
            // The expected area is taken from dir.children, not from c.sizes, because the folder
            // may hold its children in another order than the list it was built from.
            const double want = folder_area * static_cast<double>(dir.children[i].size) / static_cast<double>(dir.size);
            EXPECT_NEAR(r.area(), want, 1e-9 * folder_area) << c.what << " child " << i;
            EXPECT_GE(r.x0, c.rect.x0 - 1e-9 * c.rect.width()) << c.what;
            EXPECT_LE(r.x1, c.rect.x1 + 1e-9 * c.rect.width()) << c.what;
            EXPECT_GE(r.y0, c.rect.y0 - 1e-9 * c.rect.height()) << c.what;
            EXPECT_LE(r.y1, c.rect.y1 + 1e-9 * c.rect.height()) << c.what;
            sum += r.area();
        }
        // Together with the bounds checks above, the matching sum leaves no room for a noticeable
        // gap that is not paid for by an overlap.
        EXPECT_NEAR(sum, folder_area, 1e-9 * folder_area) << c.what;
    }
}

// This is a tie: one child alone would be 50 x 100, and both together are 100 x 50 each, a ratio
// of 2 either way. The second child joins the row on equality; a strict comparison would give two
// columns of width 50 instead.
TEST(Squarify, TwoEqualChildrenInASquareShareOneRow) {
    const ScanNode dir = folder_of_sizes({5, 5});
    const Layout lay = squarify(dir, {0, 0, 100, 100}, 0, nullptr);
    ASSERT_EQ(lay.shown, 2u);
    // w >= h: a column against the left edge, members stacked downwards.
    EXPECT_EQ(lay[0], (MapRect{0, 0, 100, 50}));
    EXPECT_EQ(lay[1], (MapRect{0, 50, 100, 100}));
}

TEST(Squarify, RowsFollowTheWorstAspectRatio) {
    // Sizes 6,6,4,3,2,2,1 in 6 x 4: the classic example. The first row holds
    // the two sixes as a column of width 3 on the left.
    const ScanNode dir = folder_of_sizes({6, 6, 4, 3, 2, 2, 1});
    // The sizes add up to 24, the area of 6 x 4, so size equals area. The two sixes fill 12 / 4 =
    // 3 in width and are 3 x 2 each; taking in the 4 would widen the column to 4 and leave that
    // child 4 x 1, a worse ratio, so the row closes before it.
    const Layout lay = squarify(dir, {0, 0, 6, 4}, 0, nullptr);
    ASSERT_EQ(lay.shown, 7u);
    EXPECT_DOUBLE_EQ(lay[0].x1, 3);
    EXPECT_DOUBLE_EQ(lay[1].x1, 3);
    EXPECT_DOUBLE_EQ(lay[1].y0, 2);
    // The strip left over is 3 wide and 4 high, so the next row runs along
    // its top.
    EXPECT_DOUBLE_EQ(lay[2].y0, 0);
    EXPECT_DOUBLE_EQ(lay[2].x0, 3);
}

// Three ways to have nothing to lay out: no children, children without size, and children with
// sizes under a folder whose own total is 0, where a share of the total would divide by zero.
TEST(Squarify, DegenerateFoldersGetNoCells) {
    ScanNode empty_dir = folder_node("e", {});
    ScanNode zeros = folder_of_sizes({0, 0, 0});
    ScanNode zero_size = folder_of_sizes({4, 2});
    zero_size.size = 0;
    for (const ScanNode* n : {&empty_dir, &zeros, &zero_size}) {
        const Layout lay = squarify(*n, {0, 0, 10, 10}, 0, nullptr);
        EXPECT_EQ(lay.shown, 0u);
        // The pointer must be set even without cells, since callers read rects->size() without a
        // null check.
        ASSERT_TRUE(lay.rects);
        EXPECT_TRUE(lay.rects->empty());

        std::vector<std::size_t> shown;
        CushionWalk walk{{0, 0, 10, 10}, [&](const MapCell& c) {
                             EXPECT_EQ(c.node, n);
                             shown.push_back(c.shown);
                             return true;
                         },
                         0.5, nullptr, 0.9};
        Cushion cushion;
        NodePath path;
        // Such a folder still appears in a walk, as one cell for itself with no children shown,
        // and the walk counts as completed.
        EXPECT_TRUE(visit_cushions(walk, *n, {0, 0, 10, 10}, cushion, 0.38, path));
        EXPECT_EQ(shown, std::vector<std::size_t>{0});
    }
}

// Children of size 0 get no cell, so shown is 1 although the folder has three children.
TEST(Squarify, SingleChildTakesTheWholeRectangle) {
    const ScanNode dir = folder_of_sizes({42, 0, 0});
    const Layout lay = squarify(dir, {1, 2, 30, 7}, 0, nullptr);
    ASSERT_EQ(lay.shown, 1u);
    EXPECT_EQ(lay[0], (MapRect{1, 2, 30, 7}));
}

TEST(Squarify, MinimumAreaCutsOffSmallChildren) {
    const ScanNode dir = folder_of_sizes({50, 25, 15, 10});  // total 100 in 10 x 10: area = size
    struct Case {
        double min_area;
        std::size_t shown;
    };
    // The limit is inclusive: at 10 the child of area 10 stays, at 10.5 it goes. At 50.01 even the
    // largest child is too small, and shown becomes 0.
    const Case cases[] = {{0, 4}, {10, 4}, {10.5, 3}, {15, 3}, {25, 2}, {50, 1}, {50.01, 0}};
    for (const auto& c : cases) {
        const Layout lay = squarify(dir, {0, 0, 10, 10}, c.min_area, nullptr);
        EXPECT_EQ(lay.shown, c.shown) << c.min_area;
        // rects may hold more cells than are shown, so readers must stop at shown and not at the
        // end of the vector.
        EXPECT_GE(lay.rects->size(), lay.shown);
    }
    // The shown prefix is exactly the prefix of the full layout.
    const Layout full = squarify(dir, {0, 0, 10, 10}, 0, nullptr);
    // The cut-off must not move the cells that remain; otherwise one stored layout could not serve
    // several cut-offs.
    const Layout cut = squarify(dir, {0, 0, 10, 10}, 15, nullptr);
    for (std::size_t i = 0; i < cut.shown; ++i) EXPECT_EQ(cut[i], full[i]);
}

// --- cache -------------------------------------------------------------------

TEST(LayoutCache, EngagesFrom2048NonZeroChildren) {
    struct Case {
        std::size_t nonzero;
        bool cached;
    };
    for (const Case c : {Case{2047, false}, Case{2048, true}}) {
        std::vector<std::uint64_t> sizes = sizes_series(c.nonzero, 3);
        // With the zeros the smaller case has 2147 children, so a threshold that counted all
        // children would wrongly cache it.
        sizes.resize(c.nonzero + 100, 0);  // zero-size children never count
        const ScanNode dir = folder_of_sizes(sizes);
        LayoutCache cache;
        const MapRect rect{0, 0, 800, 600};
        const Layout a = squarify(dir, rect, 4.0, &cache);
        EXPECT_EQ(cache.entries(), c.cached ? 1u : 0u) << c.nonzero;
        EXPECT_EQ(cache.total(), c.cached ? c.nonzero : 0u) << c.nonzero;
        // The second call asks for a lower cut-off than the first. It can be a hit because the
        // full layout is stored and the cut-off only decides how much of it is shown.
        const Layout b = squarify(dir, rect, 1.0, &cache);
        if (c.cached) {
            EXPECT_EQ(a.rects, b.rects) << "a hit shares the stored layout";
            EXPECT_EQ(a.rects->size(), c.nonzero);
            EXPECT_LT(a.shown, b.shown);
        }
        // Cached or not, the shown rectangles are those of the plain layout.
        const Layout plain = squarify(dir, rect, 0, nullptr);
        for (std::size_t i = 0; i < b.shown; ++i) ASSERT_EQ(b[i], plain[i]) << c.nonzero << " " << i;
    }
}

// The second rectangle is wider... taller by a single floating-point step and still gets its own
// entry. The third call repeats the first and adds nothing, which leaves 2 entries of 3000
// rectangles each.
TEST(LayoutCache, KeyIsTheNodeAndTheExactRectangle) {
    const ScanNode dir = folder_of_sizes(sizes_series(3000, 5));
    LayoutCache cache;
    squarify(dir, {0, 0, 100, 100}, 0, &cache);
    squarify(dir, {0, 0, 100, std::nextafter(100.0, 200.0)}, 0, &cache);
    squarify(dir, {0, 0, 100, 100}, 0, &cache);
    EXPECT_EQ(cache.entries(), 2u);
    EXPECT_EQ(cache.total(), 6000u);
}

TEST(LayoutCache, ClearsBeforePassingItsBound) {
    // 4,194,304 / 2,048 = 2,048 layouts of 2,048 rectangles fill it exactly;
    // one more clears it first.
    const ScanNode dir = folder_of_sizes(sizes_series(2048, 9));
    LayoutCache cache;
    const std::size_t fit = kCacheMaxRects / 2048;
    // The heights run from 10 upwards in steps of 1, so each call has a new key and stores another
    // 2048 rectangles.
    for (std::size_t i = 0; i < fit; ++i) squarify(dir, {0, 0, 100, 10.0 + static_cast<double>(i)}, 0, &cache);
    EXPECT_EQ(cache.total(), kCacheMaxRects);
    EXPECT_EQ(cache.entries(), fit);
    // A height of 1 was not used in the loop, so this is a miss. Its 2048 rectangles would pass
    // the bound, so the cache drops what it has and then holds this layout alone.
    squarify(dir, {0, 0, 100, 1.0}, 0, &cache);
    EXPECT_EQ(cache.total(), 2048u);
    EXPECT_EQ(cache.entries(), 1u);
}

TEST(LayoutCache, LayoutsOfAFreedTreeNeverServeANewOne) {
    // A tree is freed and another built at the very same address, with the
    // same total and child count but other sizes: a layout kept under the
    // address would give it the wrong cells.
    std::vector<std::uint64_t> sizes = sizes_series(4096, 1);
    std::sort(sizes.rbegin(), sizes.rend());
    std::vector<std::uint64_t> other = sizes;
    other[0] += 1000;
    // The sizes are unsigned, so subtracting 1000 from a smaller value would wrap round. Staying
    // above 0 also keeps the number of non-zero children at 4096.
    ASSERT_GT(other[100], 1000u);
    other[100] -= 1000;  // same total and count; the folder sorts them again

    // Fixed storage makes the reuse of an address certain instead of leaving it to the allocator.
    // The deleter below runs the destructor but frees nothing, so a later place() can build in the
    // same bytes, provided the earlier node is already gone.
    alignas(ScanNode) static unsigned char storage[sizeof(ScanNode)];
    auto place = [](const std::vector<std::uint64_t>& s) {
        auto* node = new (storage) ScanNode(folder_of_sizes(s));
        return std::shared_ptr<const ScanNode>(node, [](const ScanNode* p) { p->~ScanNode(); });
    };
    const MapRect rect{0, 0, 640, 480};
    LayoutCache cache;

    auto first = place(sizes);
    // serve hands the cache a share in the tree, which keeps the node alive after first is reset
    // below.
    cache.serve(first);
    squarify(*first, rect, 0, &cache);
    EXPECT_EQ(cache.entries(), 1u);
    std::weak_ptr<const ScanNode> first_alive = first;
    first.reset();
    EXPECT_FALSE(first_alive.expired()) << "the cache keeps the tree it serves";

    // A new tree is installed: the cache serves it and lets the old one go.
    auto second = std::make_shared<const ScanNode>(folder_of_sizes(sizes_series(3000, 2)));
    // This must come before the next place(): it releases the last owner of the first tree, and
    // without it the third tree would be built over a live object.
    cache.serve(second);
    EXPECT_TRUE(first_alive.expired());
    EXPECT_EQ(cache.entries(), 0u);

    auto third = place(other);  // at the first tree's address
    const Layout got = squarify(*third, rect, 0, &cache);
    const Layout plain = squarify(*third, rect, 0, nullptr);
    ASSERT_EQ(got.shown, plain.shown);
    for (std::size_t i = 0; i < got.shown; ++i) ASSERT_EQ(got[i], plain[i]) << i;
    // Guards the test itself: if both trees had the same first cell, a stale layout could pass the
    // comparison above unnoticed.
    EXPECT_NE(got[0], squarify(folder_of_sizes(sizes), rect, 0, nullptr)[0]) << "the trees really differ";
    third.reset();
}

TEST(LayoutCache, BuildsOfAnOlderTreeNeitherReadNorStore) {
    // A build still walking the tree shown before keeps that tree alive, but
    // once it ends the tree may be freed: its layouts must not stay behind.
    auto older = std::make_shared<const ScanNode>(folder_of_sizes(sizes_series(3000, 6)));
    auto current = std::make_shared<const ScanNode>(folder_of_sizes(sizes_series(3000, 7)));
    const MapRect rect{0, 0, 300, 200};
    LayoutCache cache(current);
    // The last argument names the tree the build belongs to. It is not the one the cache serves,
    // so the layout is computed in full, all 3000 cells, but not stored.
    const Layout a = squarify(*older, rect, 0, &cache, older.get());
    EXPECT_EQ(cache.entries(), 0u);
    EXPECT_EQ(a.shown, 3000u);
    squarify(*current, rect, 0, &cache, current.get());
    EXPECT_EQ(cache.entries(), 1u);
    // An entry for this very node and rectangle exists, and the lookup is still refused because
    // the caller names the older tree.
    EXPECT_FALSE(cache.find(*current, rect, 3000, older.get()));
    EXPECT_TRUE(cache.find(*current, rect, 3000, current.get()));

    // A walk names its tree the same way.
    std::size_t cells = 0;
    CushionWalk walk{rect, [&](const MapCell&) { return ++cells, true; }, 0.5, &cache, 0.9, older.get()};
    Cushion cushion;
    NodePath path;
    visit_cushions(walk, *older, rect, cushion, 0.38, path);
    // Shows that the walk really laid out the older folder, so the unchanged entry count below
    // means something.
    EXPECT_GT(cells, 100u);
    EXPECT_EQ(cache.entries(), 1u);
}

TEST(LayoutCache, StoredLayoutThatDoesNotFitIsAMiss) {
    ScanNode dir = folder_of_sizes(sizes_series(2100, 4));
    LayoutCache cache;
    const MapRect rect{0, 0, 50, 50};
    squarify(dir, rect, 0, &cache);
    // The same node, changed in place to fewer children: never read past the
    // stored rectangles.
    dir.children.resize(2050);
    testing::finish_folder(dir);
    const Layout lay = squarify(dir, rect, 0, &cache);
    EXPECT_EQ(lay.rects->size(), 2050u);
}

// --- cushions and walks -----------------------------------------------------

TEST(Cushion, RidgeAddsPerAxis) {
    struct Case {
        MapRect rect;
        double h;
        Cushion want;
    };
    // An axis without extent adds nothing, which avoids a division by zero, and a height of 0 or
    // less leaves the cushion unchanged.
    const Case cases[] = {
        {{0, 0, 4, 2}, 1, {-1, -2, 4, 4}},
        {{0, 0, 0, 2}, 1, {0, -2, 0, 4}},  // zero width: no x term
        {{1, 1, 5, 1}, 1, {-1, 0, 6, 0}},  // zero height: no y term
        {{0, 0, 4, 2}, 0, {}},
        {{0, 0, 4, 2}, -1, {}},
    };
    for (const auto& c : cases) {
        Cushion got;
        add_ridge(got, c.rect, c.h);
        EXPECT_EQ(got, c.want);
    }
}

// A copy of what a visitor sees. The path has to be copied because MapCell only points to it, and
// the walk goes on changing that path.
struct Visited {
    NodePath path;
    MapRect rect;
    Cushion cushion;
    std::size_t shown;
};

// Collects the cells of a complete walk in visiting order, as the reference for other routes. It
// also checks that the walk reports completion and leaves the path as empty as it found it.
std::vector<Visited> walk_all(const ScanNode& root, const MapRect& rect, const MapRect& clip, double min_side,
                              LayoutCache* cache, double height, double decay) {
    std::vector<Visited> out;
    CushionWalk walk{clip, [&](const MapCell& c) {
                         out.push_back({*c.path, c.rect, c.cushion, c.shown});
                         return true;
                     },
                     min_side, cache, decay};
    Cushion cushion;
    NodePath path;
    EXPECT_TRUE(visit_cushions(walk, root, rect, cushion, height, path));
    EXPECT_TRUE(path.empty());
    return out;
}

TEST(VisitCushions, RectOfPathMatchesEveryVisitedCell) {
    struct Case {
        const char* what;
        ScanNode root;
        MapRect rect;
        double min_side;
        std::size_t at_least;  // cells the walk must reach for the case to mean something
        bool cached;           // folders of 2,048 files or more on the way
    };
    // In the zoomed case the root covers 32000 x 18000 and the clip 1600 x 900, so about one part
    // in 400 of the map is in view.
    const Case cases[] = {
        {"random tree", random_tree(17, 20000), {0, 0, 1600, 900}, 0.5, 1000, false},
        {"generated tree", synthetic_tree(60000), {0, 0, 1280, 820}, 1.0, 1000, true},
        {"zoomed in", random_tree(5, 50000), {-20000, -9000, 12000, 9000}, 0.05, 100, false},
    };
    for (const auto& c : cases) {
        LayoutCache cache;
        const auto cells = walk_all(c.root, c.rect, {0, 0, 1600, 900}, c.min_side, &cache, 0.38, 0.91);
        ASSERT_GT(cells.size(), c.at_least) << c.what;
        EXPECT_EQ(cache.entries() > 0, c.cached) << c.what;
        for (const auto& cell : cells) {
            // Height and decay must be the values given to the walk, since the cushion sums up the
            // ridges on the way down. No clip or cache is passed here, so neither may influence a
            // cell's geometry.
            const auto got = rect_of_path(c.root, c.rect, cell.path, 0.38, 0.91);
            ASSERT_TRUE(got) << c.what;
            ASSERT_EQ(got->rect, cell.rect) << c.what;
            ASSERT_EQ(got->cushion, cell.cushion) << c.what;
            const auto along = rects_along_path(c.root, c.rect, cell.path);
            // The list starts with the root's own rectangle, so a path of two indices gives three
            // rectangles.
            ASSERT_EQ(along.size(), cell.path.size() + 1) << c.what;
            ASSERT_EQ(along.back(), cell.rect) << c.what;
        }
    }
}

// Splitting must keep the order as well as the set of cells. Each piece is either a subtree still
// to be walked or a single finished cell, and handling them one after another has to give the
// sequence of the undivided walk.
TEST(SplitCushionWalk, ThePiecesInOrderGiveTheCellsOfOneWalk) {
    struct Case {
        const char* what;
        ScanNode root;
        MapRect rect;
        MapRect clip;
        double min_side;
    };
    const Case cases[] = {
        {"random tree", random_tree(17, 20000), {0, 0, 1600, 900}, {0, 0, 1600, 900}, 0.5},
        {"generated tree", synthetic_tree(60000), {0, 0, 1280, 820}, {0, 0, 1280, 820}, 1.0},
        {"zoomed in past the clip", random_tree(5, 50000), {-20000, -9000, 12000, 9000}, {0, 0, 1600, 900}, 0.05},
        {"cut off at a coarse size", random_tree(9, 30000, 40), {0, 0, 300, 200}, {0, 0, 300, 200}, 6},
        {"one file", file_node("a", 10, 0), {0, 0, 100, 100}, {0, 0, 100, 100}, 0.5},
    };
    for (const auto& c : cases) {
        LayoutCache cache;
        const auto whole = walk_all(c.root, c.rect, c.clip, c.min_side, &cache, 0.38, 0.91);
        std::vector<Visited> joined;
        CushionWalk walk{c.clip, [&](const MapCell& cell) {
                             joined.push_back({*cell.path, cell.rect, cell.cushion, cell.shown});
                             return true;
                         },
                         c.min_side, &cache, 0.91};
        for (const std::size_t pieces : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{5000}}) {
            joined.clear();
            const auto split = split_cushion_walk(walk, c.root, c.rect, Cushion{}, 0.38, pieces);
            std::size_t open = 0;
            for (const CushionPiece& piece : split) {
                // The piece is const and the walk changes path and cushion as it descends, so it
                // works on copies. Starting from the piece's path makes the reported paths count
                // from the root, not from the piece.
                NodePath path = piece.path;
                if (piece.walk) {
                    ++open;
                    Cushion cushion = piece.cushion;
                    ASSERT_TRUE(visit_cushions(walk, *piece.node, piece.rect, cushion, piece.height, path));
                } else {
                    // A finished cell goes straight to the visitor; walking its node would report
                    // it again or descend into it.
                    walk.visitor(MapCell{piece.node, &path, piece.rect, piece.cushion, piece.shown});
                }
            }
            ASSERT_EQ(joined.size(), whole.size()) << c.what << ", " << pieces << " pieces";
            for (std::size_t i = 0; i < whole.size(); ++i) {
                ASSERT_EQ(joined[i].path, whole[i].path) << c.what << ", cell " << i;
                ASSERT_EQ(joined[i].rect, whole[i].rect) << c.what << ", cell " << i;
                ASSERT_EQ(joined[i].cushion, whole[i].cushion) << c.what << ", cell " << i;
                ASSERT_EQ(joined[i].shown, whole[i].shown) << c.what << ", cell " << i;
            }
            if (pieces == 1) {
                EXPECT_EQ(split.size(), 1u) << c.what;
            }
            // A tree seen whole opens up into about as many walks as asked.
            if (pieces == 64 && c.root.files >= 20000 && c.rect == c.clip) {
                EXPECT_GE(open, 32u) << c.what << ": too few pieces to share out";
            }
        }
    }
}

// A folder gets a cell of its own when some children are cut off, because their area would
// otherwise belong to nobody. Coming first, it lets the children that are shown follow on top of
// it.
TEST(VisitCushions, FolderWithCutOffChildrenComesBeforeThem) {
    // 100 in 10 x 10; a min side of 3.5 gives a min area of 12.25: 10 and 5
    // fall off.
    ScanNode dir = folder_of_sizes({50, 35, 10, 5});
    const auto cells = walk_all(dir, {0, 0, 10, 10}, {0, 0, 10, 10}, 3.5, nullptr, 0.5, 0.9);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_TRUE(cells[0].path.empty());
    EXPECT_EQ(cells[0].shown, 2u);
    EXPECT_EQ(cells[1].path, (NodePath{0}));
    EXPECT_EQ(cells[2].path, (NodePath{1}));
}

// The second child begins at y 50, exactly where the clip ends, and an overlap without area does
// not count. The folder gets no cell either: a child skipped by the clip is not one cut off for
// its size.
TEST(VisitCushions, ClipSkipsCellsThatOnlyTouchIt) {
    const ScanNode dir = folder_of_sizes({5, 5});  // halves: y 0..50 and 50..100
    const auto top = walk_all(dir, {0, 0, 100, 100}, {0, 0, 100, 50}, 0.5, nullptr, 0.5, 0.9);
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0].path, (NodePath{0}));
}

TEST(VisitCushions, StopsWhenTheVisitorSaysSo) {
    const ScanNode root = random_tree(5, 500);
    int calls = 0;
    // The tenth call returns false. The walk must pass that up through all open levels without
    // another call and return false itself.
    CushionWalk walk{{0, 0, 100, 100}, [&](const MapCell&) { return ++calls < 10; }, 0.1, nullptr, 0.9};
    Cushion cushion;
    NodePath path;
    EXPECT_FALSE(visit_cushions(walk, root, {0, 0, 100, 100}, cushion, 0.38, path));
    EXPECT_EQ(calls, 10);
}

TEST(RectOfPath, IndexWithoutACellGivesNone) {
    const ScanNode dir = folder_node("r", {folder_of_sizes({3, 1, 0}), file_node("z", 0)});
    const MapRect rect{0, 0, 8, 8};
    EXPECT_TRUE(rect_of_path(dir, rect, NodePath{0, 1}, 0.4, 0.9));
    EXPECT_FALSE(rect_of_path(dir, rect, NodePath{0, 2}, 0.4, 0.9));  // size 0
    EXPECT_FALSE(rect_of_path(dir, rect, NodePath{1}, 0.4, 0.9));     // size 0 sibling
    EXPECT_FALSE(rect_of_path(dir, rect, NodePath{7}, 0.4, 0.9));     // past the end
    // The root and child 0 have rectangles, but index 2 has size 0, so the list ends there and the
    // 5 is never looked up.
    EXPECT_EQ(rects_along_path(dir, rect, NodePath{0, 2, 5}).size(), 2u);
    EXPECT_EQ(rects_along_path(dir, rect, NodePath{}).size(), 1u);
    // The root's ridge only when the height is positive.
    EXPECT_EQ(rect_of_path(dir, rect, NodePath{}, 0, 0.9)->cushion, Cushion{});
}

// --- hit test ----------------------------------------------------------------

TEST(HitTest, FindsTheDeepestCellUnderThePoint) {
    const ScanNode root = folder_node("r", {folder_of_sizes({3, 1}), file_node("z", 4)});
    const MapRect rect{0, 0, 8, 8};
    HitMemo memo;
    struct Case {
        double x, y;
        std::optional<NodePath> want;
    };
    // Child 0 (size 4) and child 1 (size 4) halve the square; then 3 : 1.
    const Case cases[] = {
        {0, 0, NodePath{0, 0}}, {7.99, 7.99, NodePath{1}}, {8, 4, std::nullopt}, {4, 8, std::nullopt},
        {-0.1, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = hit_test(memo, root, rect, c.x, c.y, 0.5, nullptr);
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.x << "," << c.y;
        if (got) {
            EXPECT_EQ(got->path, *c.want) << c.x << "," << c.y;
            // Only the rectangle is compared, so the height of 0 and the decay of 1 have no effect
            // on the result.
            EXPECT_EQ(got->rect, rect_of_path(root, rect, *c.want, 0, 1)->rect);
        }
    }
}

TEST(HitTest, UncoveredAreaOfSmallChildrenYieldsTheFolder) {
    const ScanNode dir = folder_of_sizes({90, 5, 5});  // 10 x 10: the small ones fall under 36
    HitMemo memo;
    const MapRect rect{0, 0, 10, 10};
    const Layout full = squarify(dir, rect, 0, nullptr);
    // The 90 takes 9 x 10, and the fives share the strip of width 1 beside it. The centre of the
    // last one is found through the full layout, but with a cut-off of 6 x 6 = 36 no child is
    // shown there, so the folder itself is the answer.
    const auto got = hit_test(memo, dir, rect, full[2].centre_x(), full[2].centre_y(), 6, nullptr);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->path.empty());
}

TEST(HitTest, MemoFollowsTheTreeItServes) {
    auto a = std::make_shared<const ScanNode>(folder_node("r", {folder_of_sizes({3, 1}), file_node("z", 4)}));
    auto b = std::make_shared<const ScanNode>(folder_node("r", {file_node("a", 4), folder_of_sizes({1, 3})}));
    const MapRect rect{0, 0, 8, 8};
    HitMemo memo;
    memo.serve(a);
    ASSERT_EQ(hit_test(memo, *a, rect, 1, 1, 0.5, nullptr)->path, (NodePath{0, 0}));
    // One level for the root and one for the folder below it, since the hit lies two steps down.
    EXPECT_EQ(memo.levels.size(), 2u);
    memo.serve(b);
    EXPECT_TRUE(memo.levels.empty());
    EXPECT_EQ(hit_test(memo, *b, rect, 1, 1, 0.5, nullptr)->path, (NodePath{0}));
    // Moving within the same folder reuses the memo's levels.
    const MapRect* kept = memo.levels[0].rects->data();
    EXPECT_EQ(hit_test(memo, *b, rect, 7, 7, 0.5, nullptr)->path, (NodePath{1, 1}));
    EXPECT_EQ(memo.levels[0].rects->data(), kept);
}

TEST(HitTest, AnotherCutOffReusesAWholeLayoutAndFindsTheSameCells) {
    // A folder large enough for the layout cache; the cache is emptied
    // between the calls, as tile builds do when it fills up.
    std::vector<std::uint64_t> sizes;
    for (std::uint64_t i = 0; i < 5000; ++i) sizes.push_back(1 + (i * 7919) % 997);
    std::sort(sizes.begin(), sizes.end(), std::greater<>());
    auto root = std::make_shared<const ScanNode>(folder_of_sizes(sizes));
    const MapRect rect{0, 0, 1600, 900};
    HitMemo memo;
    memo.serve(root);
    auto cache = std::make_shared<LayoutCache>(root);
    // The cut-offs go down and up again, so a layout kept from one call must serve both smaller
    // and larger ones. A fresh memo and cache for each cut-off provide the expected cells.
    for (const double min_side : {4.0, 0.5, 0.01, 2.0}) {
        auto fresh_cache = std::make_shared<LayoutCache>(root);
        HitMemo fresh;
        fresh.serve(root);
        for (const auto& [x, y] : {std::pair{3.0, 5.0}, {800.5, 450.5}, {1599.0, 899.0}}) {
            const auto got = hit_test(memo, *root, rect, x, y, min_side, cache.get());
            const auto want = hit_test(fresh, *root, rect, x, y, min_side, fresh_cache.get());
            ASSERT_EQ(got.has_value(), want.has_value());
            if (got) {
                EXPECT_EQ(got->path, want->path) << min_side;
                EXPECT_EQ(got->rect, want->rect) << min_side;
            }
        }
        ASSERT_FALSE(memo.levels.empty());
        // A level marked whole holds the cells of all children, not just those above the cut-off
        // it was made for, and so stays usable when the cut-off changes.
        EXPECT_TRUE(memo.levels[0].whole);
        // With an empty cache the next round can only reuse what the memo itself holds.
        cache = std::make_shared<LayoutCache>(root);
    }
    // One layout served every cut-off.
    const MapRect* kept = memo.levels[0].rects->data();
    // 0.2 was not among the cut-offs above, so an unchanged pointer shows that the reuse does not
    // depend on having seen the value before.
    hit_test(memo, *root, rect, 10, 10, 0.2, cache.get());
    EXPECT_EQ(memo.levels[0].rects->data(), kept);
}

}  // namespace
}  // namespace quill
