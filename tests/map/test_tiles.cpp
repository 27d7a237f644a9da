/*
 * Checks how one view of a size tree becomes a map tile: the rectangles to draw, labels, an id or
 * colour raster, and the message that carries them. job_for wraps small trees in a TileJob, which
 * goes straight to build_tile or, in the later tests, through run_tile_job. spawn_tile_build does
 * the same work on background threads and sends its result over a channel. Jobs share a layout
 * cache tied to one tree and an atomic cancel flag. The last tests build nothing: they choose
 * among hand-made tiles and compare two ways of finding a path's rectangle.
 */
#include "map/tiles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <limits>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include <tbb/task_arena.h>

#include "scan/synthetic.hpp"
#include "support/channel_wait.hpp"
#include "support/map_trees.hpp"

namespace quill {
namespace {

using testing::file_node;
using testing::folder_node;
using testing::folder_of_sizes;

constexpr Rgba kFileColour{200, 100, 50, 255};
constexpr Rgba kMarker{255, 214, 90, 255};

// Ignores node and path and gives one fixed colour. That keeps folder averages predictable: the
// mean of equal colours is that colour again, which TinyChildrenShowAsTheFolderAverage relies on.
std::shared_ptr<const TileColourFn> all_visible() {
    return std::make_shared<const TileColourFn>([](const ScanNode&, std::span<const std::uint32_t>) {
        return std::optional<TileColour>(TileColour{kFileColour, kFileColour});
    });
}

// Highlight mode over file names starting with "h": those are visible, the
// rest hidden; a folder matches when it holds such a file at or after the
// first index (directly or below).
bool holds_match(const ScanNode& n, std::uint32_t first) {
    // Only the top level starts at `first`; the recursion restarts at 0. With children h0, h1, n
    // and first = 2 the answer is false although two matches exist, because the question covers
    // just the children from index 2 on.
    for (std::size_t i = first; i < n.children.size(); ++i) {
        const ScanNode& c = n.children[i];
        if (c.is_dir ? holds_match(c, 0) : c.name.starts_with("h")) return true;
    }
    return false;
}

std::shared_ptr<const TileColourFn> matches_visible() {
    return std::make_shared<const TileColourFn>(
        [](const ScanNode& n, std::span<const std::uint32_t>) -> std::optional<TileColour> {
            // nullopt means hidden, not absent: a hidden file big enough for a tile still gets a
            // flat instance, which MatchesInsideAFolderCellBecomeMarkersAlongIt counts.
            if (!n.name.starts_with("h")) return std::nullopt;
            return TileColour{kFileColour, kFileColour};
        });
}

std::shared_ptr<const MatchFn> match_fn() {
    return std::make_shared<const MatchFn>(
        [](const ScanNode& n, std::span<const std::uint32_t>, std::uint32_t first) -> std::optional<Rgba> {
            if (holds_match(n, first)) return kMarker;
            return std::nullopt;
        });
}

// The area equals the focus rectangle, so the tile covers the whole view unless a test narrows
// `area` afterwards. The tile id, layer id and look key differ (11, 3, 77), so a value that lands
// in the wrong field shows up.
TileJob job_for(std::shared_ptr<const ScanNode> root, const MapRect& focus_rect, double scale, double ppp = 1) {
    TileJob job;
    job.root = std::move(root);
    job.focus_rect = focus_rect;
    job.area = focus_rect;
    job.scale = scale;
    job.pixels_per_point = ppp;
    job.colour_fn = all_visible();
    job.look = look_values(Settings{});
    job.background = Rgba{0, 0, 0, 255};
    // Made from job.root, since `root` has been moved from. The cache is bound to this tree, and
    // copies of the job share both it and the cancel flag.
    job.cache = std::make_shared<LayoutCache>(job.root);
    job.cancel = std::make_shared<std::atomic<bool>>(false);
    job.tile_id = 11;
    job.layer_id = 3;
    job.look_key = 77;
    return job;
}

// The same job in Highlight mode: files starting with "h" match.
TileJob highlighting(TileJob job) {
    // Both functions are swapped together: colour_fn decides which files are visible as tiles,
    // match_fn supplies the markers for matches too small to get one.
    job.colour_fn = matches_visible();
    job.match_fn = match_fn();
    return job;
}

// A big file beside a folder of 500 small files (names from `prefix`) that
// is laid out as a 100 x 0.1 strip in a 100 x 100 square.
ScanNode big_and_strip(const char* big_name, const char* prefix, std::uint64_t small) {
    // With small = 2 the folder weighs 1,000 of 1,001,000, so its strip is 100 × 1000 / 1001000,
    // about 0.1 high; with small = 1 it is about 0.05. Both are far below one pixel at scale 1.
    std::vector<ScanNode> tiny;
    for (int i = 0; i < 500; ++i) tiny.push_back(file_node(prefix + std::to_string(i), small));
    return folder_node("r", {file_node(big_name, 1'000'000), folder_node("sub", std::move(tiny))});
}

std::shared_ptr<const ScanNode> shared(ScanNode n) { return std::make_shared<const ScanNode>(std::move(n)); }

// Compares flags for equality, not as a mask, so 0 selects the cells without any flag. The
// pointers keep the drawing order and point into the tile's own list, so the tile must outlive the
// result.
std::vector<const TileInstance*> with_flags(const MapTile& t, std::uint32_t flags) {
    std::vector<const TileInstance*> out;
    for (const auto& i : *t.instances)
        if (i.flags == flags) out.push_back(&i);
    return out;
}

// The byte layout is a contract: 16 bytes of rectangle, 16 of slope, 4 of colour, then the flags
// at 36. Moving or widening a field means changing whatever reads the buffer as well.
TEST(TileInstance, IsThePackedVertexFormat) {
    EXPECT_EQ(offsetof(TileInstance, rect), 0u);
    EXPECT_EQ(offsetof(TileInstance, grad), 16u);
    EXPECT_EQ(offsetof(TileInstance, color), 32u);
    EXPECT_EQ(offsetof(TileInstance, flags), 36u);
}

TEST(BuildTile, InstancesAreTilePixelsAroundTheCentre) {
    auto root = shared(folder_of_sizes({5, 5}));  // halves of the square
    // With scale 2 and an area centred on (50, 50), a layout x becomes (x - 50) × 2 tile pixels.
    // The square spans -100 to 100, and the border between the halves at y = 50 lands on 0.
    TileJob job = job_for(root, {0, 0, 100, 100}, 2);
    const auto msg = build_tile(job);
    ASSERT_TRUE(msg);
    const MapTile& t = msg->tile;
    EXPECT_EQ(msg->layer_id, 3u);
    EXPECT_EQ(t.id, 11u);
    EXPECT_EQ(t.look_key, 77u);
    EXPECT_EQ(t.clip, (MapRect{-50, -50, 150, 150}));
    EXPECT_EQ(t.origin_x, 50);
    ASSERT_EQ(t.instances->size(), 3u);
    const TileInstance& bg = (*t.instances)[0];
    EXPECT_EQ(bg.flags, kInstanceFlat);
    EXPECT_EQ(bg.rect[0], -100.0f);
    EXPECT_EQ(bg.rect[2], 100.0f);
    const TileInstance& top = (*t.instances)[1];
    EXPECT_EQ(top.flags, 0u);
    EXPECT_EQ(top.rect[1], -100.0f);
    EXPECT_EQ(top.rect[3], 0.0f);
    EXPECT_EQ(top.color[0], kFileColour.r);
    // The cushion slope in tile pixels: zero across the middle of the cell.
    const Cushion c = rect_of_path(*root, {0, 0, 100, 100}, NodePath{0}, job.cushion_height, job.scale_factor)->cushion;
    // At p pixels from the centre the layout x is 50 + p / 2, so the slope 2·ax·x + bx becomes
    // (2·ax / 2)·p + 2·ax·50 + bx. The factor of p is grad[0], the rest is grad[1].
    EXPECT_FLOAT_EQ(top.grad[0], static_cast<float>(2 * c.ax / 2));
    EXPECT_NEAR(top.grad[0] * 0 + top.grad[1], 2 * c.ax * 50 + c.bx, 1e-4);
    EXPECT_FALSE(t.image);
}

TEST(BuildTile, FocusPathThatLeadsNowhereGivesNothing) {
    auto root = shared(folder_node("r", {folder_of_sizes({3, 1})}));
    TileJob job = job_for(root, {0, 0, 10, 10}, 1);
    job.focus_path = {0};
    EXPECT_TRUE(build_tile(job));
    // The root has no child 1, while {0, 0, 0} below fails by trying to descend into a file. Both
    // give an empty result, so callers have to check it before they read `tile`.
    job.focus_path = {1};
    EXPECT_FALSE(build_tile(job));
    job.focus_path = {0, 0, 0};
    EXPECT_FALSE(build_tile(job));
}

TEST(BuildTile, AllZeroFolderHoldsOnlyTheBackground) {
    auto root = shared(folder_of_sizes({0, 0, 0}));
    const auto msg = build_tile(job_for(root, {0, 0, 50, 50}, 1));
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->tile.instances->size(), 1u);
}

TEST(BuildTile, TinyChildrenShowAsTheFolderAverage) {
    auto root = shared(big_and_strip("big", "t", 1));
    const auto msg = build_tile(job_for(root, {0, 0, 100, 100}, 1));
    ASSERT_TRUE(msg);
    // One instance stands for 500 files, because the strip is about 0.05 pixels high and is not
    // split further.
    const auto avg = with_flags(msg->tile, kInstanceAverage);
    ASSERT_EQ(avg.size(), 1u);
    EXPECT_EQ(avg[0]->color[0], kFileColour.r);
    EXPECT_EQ(avg[0]->color[3], 255);
    EXPECT_EQ(msg->tile.instances->size(), 3u);  // background, big file, the average
}

TEST(BuildTile, LabelsFrom26By9Points) {
    struct Case {
        double w, h, scale, ppp;
        bool label;
    };
    // Sizes are in layout units; points = layout × scale / pixels per point.
    for (const Case c : {Case{26, 9, 1, 1, true}, Case{25.9, 9, 1, 1, false}, Case{26, 8.9, 1, 1, false},
                         Case{13, 4.5, 2, 1, true}, Case{12.95, 4.5, 2, 1, false}, Case{26, 9, 2, 2, true},
                         Case{26, 9, 1, 2, false}}) {
        // A single child fills the rectangle, so the label depends on w × h alone. {13, 4.5, 2, 1}
        // gives 13 × 2 = 26 by 4.5 × 2 = 9 points and just qualifies; {26, 9, 1, 2} gives 13 by
        // 4.5 and does not.
        auto root = shared(folder_of_sizes({10}));
        const auto msg = build_tile(job_for(root, {0, 0, c.w, c.h}, c.scale, c.ppp));
        ASSERT_TRUE(msg);
        EXPECT_EQ(msg->tile.labels.size(), c.label ? 1u : 0u) << c.w << " x " << c.h << " at " << c.scale;
        if (c.label) {
            EXPECT_EQ(msg->tile.labels[0].path, (NodePath{0}));
            EXPECT_EQ(msg->tile.labels[0].rect, (MapRect{0, 0, c.w, c.h}));
        }
    }
}

// A folder of thousands of tiny matching files, laid out inside one 24-point
// marker cell.
ScanNode cluster(int n, std::uint64_t big_match = 0) {
    std::vector<ScanNode> kids;
    for (int i = 0; i < n; ++i) kids.push_back(file_node("h" + std::to_string(i), 1));
    if (big_match) kids.push_back(file_node("hbig", big_match));
    return folder_node("hits", std::move(kids));
}

TEST(Markers, ThousandsOfTinyMatchesInOneCellGiveOneMarker) {
    auto root = shared(cluster(2000));
    // 400 square units for 2000 files leave 0.2 each, about 0.45 points a side, so none earns a
    // tile. The rectangle stays 2 units away from the cell's edges, so no file centre falls into a
    // neighbouring cell.
    const MapRect rect{2, 2, 22, 22};  // inside the cell 0..24 (C = 24 × 8 / 8)
    const auto msg = build_tile(highlighting(job_for(root, rect, 8, 8)));
    ASSERT_TRUE(msg);
    const auto& inst = *msg->tile.instances;
    ASSERT_EQ(inst.size(), 2u) << "background and one marker, no file tiles";
    const TileInstance& m = inst[1];
    EXPECT_EQ(m.flags, kInstanceFlat);
    EXPECT_EQ(m.color[0], kMarker.r);
    EXPECT_EQ(m.color[2], kMarker.b);
    EXPECT_FLOAT_EQ(m.rect[2] - m.rect[0], 40.0f);  // 5 points at 8 pixels a point
    // At the mean of the file centres.
    const Layout lay = squarify(*root, rect, 0, nullptr);
    double sx = 0, sy = 0;
    for (std::size_t i = 0; i < lay.shown; ++i) {
        sx += lay[i].centre_x();
        sy += lay[i].centre_y();
    }
    const double mx = sx / lay.shown, my = sy / lay.shown;
    // The area's centre is (2 + 22) / 2 = 12 and a layout unit is 8 pixels, hence (mx - 12) × 8.
    EXPECT_NEAR((m.rect[0] + m.rect[2]) / 2, (mx - 12) * 8, 1e-3);
    EXPECT_NEAR((m.rect[1] + m.rect[3]) / 2, (my - 12) * 8, 1e-3);
}

// The big match takes half of the square, in the same marker cell as the 2000 small ones. A match
// drawn as a tile covers its cell, so the small ones add no marker on top of a file that already
// shows.
TEST(Markers, AMatchDrawnAsATileCoversItsCells) {
    auto root = shared(cluster(2000, 2000));
    const auto msg = build_tile(highlighting(job_for(root, {2, 2, 22, 22}, 8, 8)));
    ASSERT_TRUE(msg);
    EXPECT_EQ(with_flags(msg->tile, 0).size(), 1u) << "the big match is a tile";
    EXPECT_EQ(with_flags(msg->tile, kInstanceFlat).size(), 1u) << "only the background: no marker";
}

// The same strip as in TinyChildrenShowAsTheFolderAverage, but in Highlight mode and with names
// starting with "n". When match_fn returns nullopt for such a folder cell, neither an average nor
// a marker is drawn.
TEST(Markers, FolderCellWithoutMatchesDrawsNothing) {
    auto root = shared(big_and_strip("hbig", "n", 1));
    const auto msg = build_tile(highlighting(job_for(root, {0, 0, 100, 100}, 1)));
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->tile.instances->size(), 2u);  // background and the matching file
    EXPECT_TRUE(with_flags(msg->tile, kInstanceAverage).empty());
}

TEST(Markers, MatchesInsideAFolderCellBecomeMarkersAlongIt) {
    // "sub" is a 100 x 0.1 strip: a folder cell, too thin to subdivide.
    auto root = shared(big_and_strip("big", "h", 2));
    const auto msg = build_tile(highlighting(job_for(root, {0, 0, 100, 100}, 1)));
    ASSERT_TRUE(msg);
    const auto flat = with_flags(msg->tile, kInstanceFlat);
    // Background, the hidden big file, and one marker per 24-point cell
    // along the strip (100 units: cells 0 to 4).
    ASSERT_GE(flat.size(), 2u + 4u);
    // The strip covers 0–24, 24–48, 48–72, 72–96 and a remainder of 4 units, so four or five
    // markers pass. The loop below starts at 2 because markers come after the background and the
    // hidden file.
    EXPECT_LE(flat.size(), 2u + 5u);
    for (std::size_t i = 2; i < flat.size(); ++i) EXPECT_EQ(flat[i]->color[0], kMarker.r);
}

TEST(Markers, TwoBuildsOfOneViewGiveTheSameInstanceOrder) {
    ScanNode tree = testing::random_tree(99, 30000);
    auto root = shared(std::move(tree));
    TileJob job = highlighting(job_for(root, {0, 0, 1600, 900}, 1));
    job.area = {200, 100, 1000, 600};
    const auto a = build_tile(job);
    // A new cache makes the second build compute its layouts again. With the old one it could
    // reuse stored results, and the order would be tested less.
    job.cache = std::make_shared<LayoutCache>(root);
    const auto b = build_tile(job);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->tile.instances->size(), b->tile.instances->size());
    ASSERT_GT(with_flags(a->tile, kInstanceFlat).size(), 10u);
    EXPECT_EQ(std::memcmp(a->tile.instances->data(), b->tile.instances->data(),
                          a->tile.instances->size() * sizeof(TileInstance)),
              0);
}

TEST(MarkerGrid, CellsAreBoundedAndKeysSaturate) {
    // Cells of size 1, so the loop puts one point into each of the cells 0 to 19999. That is the
    // grid's limit: existing cells still take points, but no further cell is opened.
    MarkerGrid grid(1.0);
    for (int i = 0; i < 20000; ++i) grid.add(i + 0.5, 0.5);
    EXPECT_EQ(grid.size(), 20000u);
    grid.add(-5, -5);  // a new cell past the bound: dropped
    EXPECT_EQ(grid.size(), 20000u);
    grid.add(3.9, 0.1);  // an existing cell still gathers
    auto markers = grid.markers();
    ASSERT_EQ(markers.size(), 20000u);
    // Cell 3 holds 3.5 from the loop and 3.9 from the late add. Its marker sits at their mean,
    // 3.7, not at the cell's centre.
    EXPECT_DOUBLE_EQ(markers[3].first, (3.5 + 3.9) / 2);

    MarkerGrid odd(24);
    // NaN becomes 0 and 1e300 the largest 64-bit value, because converting such doubles directly
    // to an integer is undefined in C++. The next line shows rounding downwards: -1 / 24 gives -1
    // and -25 / 24 gives -2.
    EXPECT_EQ(odd.key_of(std::nan(""), 1e300), (MarkerGrid::Key{0, std::numeric_limits<std::int64_t>::max()}));
    EXPECT_EQ(odd.key_of(-1, -25), (MarkerGrid::Key{-1, -2}));
    odd.add(1, 1);
    // Covering a cell also discards points gathered there earlier, so a tile drawn late in the
    // walk still suppresses the marker.
    odd.cover({0, 0});
    EXPECT_TRUE(odd.markers().empty());
}

TEST(BuildTile, UsesTheLayoutCacheOnlyForTheTreeItServes) {
    std::vector<std::uint64_t> sizes;
    for (int i = 0; i < 3000; ++i) sizes.push_back(1 + i % 97);
    auto root = shared(folder_node("r", {folder_of_sizes(sizes)}));
    auto other = shared(folder_of_sizes({1}));
    TileJob job = job_for(root, {0, 0, 800, 600}, 1);
    ASSERT_TRUE(build_tile(job));
    EXPECT_GT(job.cache->entries(), 0u);

    // The job keeps its old root while the cache serves `other`. The build must still deliver a
    // tile but store nothing, or layouts of the old tree would sit in a cache meant for the new
    // one.
    job.cache = std::make_shared<LayoutCache>(other);  // the view moved on to another tree
    const auto msg = build_tile(job);
    ASSERT_TRUE(msg);
    EXPECT_EQ(job.cache->entries(), 0u);
}

TEST(BuildTile, CpuFlagAddsTheRaster) {
    auto root = shared(folder_of_sizes({5, 3, 2}));
    TileJob job = job_for(root, {0, 0, 100, 50}, 2);
    job.cpu = true;
    const auto msg = build_tile(job);
    ASSERT_TRUE(msg && msg->tile.image);
    EXPECT_EQ(msg->tile.image->width, 200u);
    EXPECT_EQ(msg->tile.image->height, 100u);
}

TEST(BuildTile, GpuTilesCarryTheirIdRasterAndCpuTilesTheirImage) {
    auto root = shared(folder_of_sizes({5, 3, 2}));
    TileJob job = job_for(root, {0, 0, 100, 50}, 2);
    auto msg = build_tile(job);
    ASSERT_TRUE(msg && msg->tile.ids);
    // A tile carries ids when `cpu` is false and an image when it is true, so readers test the
    // pointer first.
    EXPECT_FALSE(msg->tile.image);
    EXPECT_EQ(msg->tile.ids->width, 200u);
    EXPECT_EQ(msg->tile.ids->height, 100u);
    job.cpu = true;
    msg = build_tile(job);
    ASSERT_TRUE(msg);
    EXPECT_FALSE(msg->tile.ids);
}

TEST(BuildTile, AnOverviewWalkedOnManyThreadsEqualsOneWalk) {
    // The overview of a large folder is built in pieces side by side; a
    // detail tile of the same view is built in one walk. Both must give the
    // same instances, labels, id raster and image, in the same order.
    struct Case {
        const char* what;
        std::shared_ptr<const ScanNode> root;
        MapRect rect;
        double scale;
        bool cpu;
    };
    const Case cases[] = {
        {"random tree", shared(testing::random_tree(3, 50000)), {0, 0, 1600, 900}, 1, false},
        {"generated tree, CPU image", shared(synthetic_tree(120000)), {0, 0, 1280, 820}, 1, true},
        {"zoomed in", shared(testing::random_tree(8, 40000, 30)), {0, 0, 400, 300}, 4, false},
    };
    for (const auto& c : cases) {
        TileJob job = job_for(c.root, c.rect, c.scale);
        job.cpu = c.cpu;
        job.kind = TileKind::Overview;
        const auto pieces = build_tile(job);
        job.kind = TileKind::Detail;
        const auto whole = build_tile(job);
        ASSERT_TRUE(pieces && whole) << c.what;
        const auto& a = *pieces->tile.instances;
        const auto& b = *whole->tile.instances;
        ASSERT_GT(b.size(), 1000u) << c.what;
        ASSERT_EQ(a.size(), b.size()) << c.what;
        // Order counts as much as content: ids are positions in this list, and later instances
        // cover earlier ones. Comparing one by one lets the message name the first index that
        // differs.
        for (std::size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(std::memcmp(&a[i], &b[i], sizeof(TileInstance)), 0) << c.what << ", instance " << i;
        EXPECT_EQ(pieces->tile.labels, whole->tile.labels) << c.what;
        if (c.cpu) {
            ASSERT_TRUE(pieces->tile.image && whole->tile.image) << c.what;
            EXPECT_EQ(pieces->tile.image->pixels, whole->tile.image->pixels) << c.what;
        } else {
            ASSERT_TRUE(pieces->tile.ids && whole->tile.ids) << c.what;
            EXPECT_EQ(pieces->tile.ids->ids, whole->tile.ids->ids) << c.what;
        }
    }
}

// --- the id raster -------------------------------------------------------------

TileInstance rect_instance(float x0, float y0, float x1, float y1, std::uint32_t flags = 0) {
    TileInstance t{};
    t.rect[0] = x0;
    t.rect[1] = y0;
    t.rect[2] = x1;
    t.rect[3] = y1;
    t.flags = flags;
    return t;
}

TEST(TileIdRaster, EachPixelNamesTheLastInstanceOverItsCentre) {
    // A flat background of 8 × 4 tile pixels from (-4, -2), a cell over its
    // left half, and one over the middle drawn later; a cell thinner than a
    // pixel between centres, and one outside the background.
    const std::vector<TileInstance> inst{rect_instance(-4, -2, 4, 2, kInstanceFlat), rect_instance(-4, -2, 0, 2),
                                         rect_instance(-1.4f, -1, 1.6f, 1), rect_instance(2.6f, -2, 2.9f, 2),
                                         rect_instance(10, 10, 20, 20)};
    // An id is the list index plus one: background 1, left half 2, middle cell 3. Where the last
    // two overlap, the middle cell wins because it comes later. The box is that of the background;
    // the cell at 10 to 20 does not enlarge it.
    const auto ids = raster_tile_ids(inst);
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->width, 8u);
    EXPECT_EQ(ids->height, 4u);
    EXPECT_EQ(ids->texel, 1.0f);
    EXPECT_EQ(std::vector<float>(ids->box, ids->box + 4), (std::vector<float>{-4, -2, 4, 2}));
    // Pixel centres lie at x = -3.5 … 3.5: the middle cell, from -1.4,
    // holds those at -0.5, 0.5 and 1.5, and no centre lies in the thin one.
    const std::vector<std::uint32_t> want{
        2, 2, 2, 2, 1, 1, 1, 1,  //
        2, 2, 2, 3, 3, 3, 1, 1,  //
        2, 2, 2, 3, 3, 3, 1, 1,  //
        2, 2, 2, 2, 1, 1, 1, 1,  //
    };
    EXPECT_EQ(ids->ids, want);
}

TEST(TileIdRaster, SizeLimitsLowerTheResolutionAndNothingGivesNone) {
    struct Case {
        float w, h;
        double max_pixels;
        std::uint32_t max_side;
        std::uint32_t want_w, want_h;
        float want_texel;
    };
    const Case cases[] = {
        {100, 50, kMaxTileIdPixels, kMaxTileIdSide, 100, 50, 1.0f},
        {100, 50, 1250, kMaxTileIdSide, 50, 25, 0.5f},    // a quarter of the pixels
        {100, 50, kMaxTileIdPixels, 20, 20, 10, 0.2f},    // the longer side at its limit
        {20000, 625, kMaxTileIdPixels, 8192, 8192, 256, 0.4096f},
    };
    for (const Case& c : cases) {
        const std::vector<TileInstance> inst{rect_instance(0, 0, c.w, c.h, kInstanceFlat)};
        // texel is raster pixels per tile pixel. 100 × 50 is 5,000 pixels, so a limit of 1,250
        // gives √(1250 / 5000) = 0.5 on both sides. A side limit of 20 gives 20 / 100 = 0.2, and
        // 8192 / 20000 = 0.4096 turns 625 into 256.
        const auto ids = raster_tile_ids(inst, c.max_pixels, c.max_side);
        ASSERT_TRUE(ids) << c.w << "x" << c.h;
        EXPECT_EQ(ids->width, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(ids->height, c.want_h) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(ids->texel, c.want_texel) << c.w << "x" << c.h;
        EXPECT_EQ(ids->ids.size(), std::size_t{c.want_w} * c.want_h);
        EXPECT_TRUE(std::all_of(ids->ids.begin(), ids->ids.end(), [](std::uint32_t i) { return i == 1; }));
    }
    EXPECT_FALSE(raster_tile_ids({}));
    // One rectangle has no width and the other has a NaN edge, so neither has an area to raster.
    const std::vector<TileInstance> empty{rect_instance(3, 3, 3, 9), rect_instance(0, 0, NAN, 1)};
    EXPECT_FALSE(raster_tile_ids(empty));
}

TEST(TileIdRaster, ALargeTileIsRasteredInBandsLikeOnePass) {
    // Enough pixels for the parallel bands; every cell is still where one
    // pass over all instances puts it.
    auto root = shared(testing::random_tree(5, 20000));
    TileJob job = job_for(root, {0, 0, 900, 600}, 1);
    const auto msg = build_tile(job);
    ASSERT_TRUE(msg && msg->tile.ids);
    const TileIds& ids = *msg->tile.ids;
    const auto& inst = *msg->tile.instances;
    ASSERT_GT(ids.ids.size(), 200'000u);
    // A slow reference for the result: instances are visited in list order and later ones
    // overwrite earlier ones. The tile has 900 × 600 = 540,000 pixels.
    std::vector<std::uint32_t> one(ids.ids.size(), 0);
    for (std::size_t i = 0; i < inst.size(); ++i) {
        const float* r = inst[i].rect;
        for (std::uint32_t y = 0; y < ids.height; ++y) {
            const float cy = ids.box[1] + static_cast<float>(y) + 0.5f;
            // The ranges are half-open: a centre exactly on a shared edge belongs to the cell that
            // starts there, so two neighbours cannot both claim it. A NaN edge is skipped too,
            // because comparisons with NaN are false.
            if (!(cy >= r[1] && cy < r[3])) continue;
            for (std::uint32_t x = 0; x < ids.width; ++x) {
                const float cx = ids.box[0] + static_cast<float>(x) + 0.5f;
                if (cx >= r[0] && cx < r[2])
                    one[static_cast<std::size_t>(y) * ids.width + x] = static_cast<std::uint32_t>(i + 1);
            }
        }
    }
    EXPECT_EQ(ids.ids, one);
}

// --- running and cancelling -------------------------------------------------

TEST(RunTileJob, CancelledDuringTheWalkSendsNothing) {
    auto root = shared(testing::random_tree(3, 50000));
    auto [tx, rx] = make_channel<TileMessage>();
    int repaints = 0;
    TileJob job = job_for(root, {0, 0, 1600, 900}, 1);
    // A large folder is walked on several threads: the count is shared.
    auto calls = std::make_shared<std::atomic<int>>(0);
    // -1 turns cancelling off, since the count rises from 0 and does not reach it.
    auto cancel_after = std::make_shared<std::atomic<int>>(-1);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    job.cancel = cancel;
    job.colour_fn = std::make_shared<const TileColourFn>(
        [calls, cancel_after, cancel](const ScanNode&, std::span<const std::uint32_t>) {
            // The increment is atomic, so a given count goes to one call only and the equality
            // holds once, however many threads walk.
            if (++*calls == *cancel_after) cancel->store(true);
            return std::optional<TileColour>(TileColour{kFileColour, kFileColour});
        });

    // Uncancelled: one tile and one repaint.
    run_tile_job(job, tx, [&] { ++repaints; });
    EXPECT_TRUE(rx.try_recv());
    EXPECT_EQ(repaints, 1);
    const int full = *calls;
    ASSERT_GT(full, 20000);

    *calls = 0;
    *cancel_after = 100;
    // The 100th colour request raises the flag. Other threads go on until they next look at it, so
    // the count may pass 100; the test only demands less than half of a full walk.
    run_tile_job(job, tx, [&] { ++repaints; });
    EXPECT_FALSE(rx.try_recv());
    EXPECT_EQ(repaints, 1);
    EXPECT_LT(*calls, full / 2) << "the walk stops at its next check";
}

// The receiver is moved into an inner block and destroyed at its end, which closes the channel. A
// tile that cannot be delivered gives nothing new to show, so no repaint may follow.
TEST(RunTileJob, GoneReceiverAsksForNoRepaint) {
    auto root = shared(folder_of_sizes({1, 2}));
    auto [tx, rx] = make_channel<TileMessage>();
    { auto gone = std::move(rx); }
    int repaints = 0;
    run_tile_job(job_for(root, {0, 0, 10, 10}, 1), tx, [&] { ++repaints; });
    EXPECT_EQ(repaints, 0);
}

template <class Pred>
bool wait_for(Pred pred) {
    return testing::wait_until(pred, std::chrono::seconds(20));
}

TEST(SpawnTileBuild, CancelledBuildSendsNothingAndAsksForNoRepaint) {
    auto root = shared(testing::random_tree(8, 3000));
    auto [tx, rx] = make_channel<TileMessage>();
    auto repaints = std::make_shared<std::atomic<int>>(0);
    auto entered = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    // Holds the build at its first colour request until `release` is set, so the cancel below
    // lands in a running build. The flags are shared pointers because a worker may still read them
    // after a failed assertion has left the test.
    auto colours = std::make_shared<const TileColourFn>(
        [entered, release](const ScanNode&, std::span<const std::uint32_t>) {
            entered->store(true);
            while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return std::optional<TileColour>(TileColour{kFileColour, kFileColour});
        });
    // Observes the colour function without keeping it alive. Once the test has dropped its own
    // references, including the one in ctx, it expires when the build lets go of its job, which
    // shows that the build has ended.
    std::weak_ptr<const TileColourFn> alive = colours;

    TileContext ctx;
    ctx.root = root;
    ctx.colour_fn = std::move(colours);
    ctx.cache = std::make_shared<LayoutCache>(root);
    ctx.sender = tx;
    ctx.repaint = [repaints] { ++*repaints; };
    const TileBuild build =
        spawn_tile_build(TileKind::Detail, 5, {0, 0, 800, 600}, 1, {0, 0, 400, 300}, {}, 1, ctx);
    EXPECT_EQ(build.tile_id, 5u);
    ctx.colour_fn.reset();
    ASSERT_TRUE(wait_for([&] { return entered->load(); }));
    // Cancel first, then release. The other way round, the build could finish and send its tile
    // before the flag is raised.
    build.cancel_build();
    release->store(true);
    ASSERT_TRUE(wait_for([&] { return alive.expired(); })) << "the build ends and lets go of its job";
    EXPECT_FALSE(rx.try_recv());
    EXPECT_EQ(repaints->load(), 0);
}

TEST(SpawnTileBuild, FinishedBuildSendsItsTileAndAsksForARepaint) {
    auto root = shared(folder_node("r", {folder_of_sizes({4, 2}), file_node("x", 3)}));
    auto [tx, rx] = make_channel<TileMessage>();
    auto repaints = std::make_shared<std::atomic<int>>(0);
    TileContext ctx;
    ctx.root = root;
    ctx.colour_fn = all_visible();
    ctx.look_key = 42;
    ctx.sender = tx;
    ctx.repaint = [repaints] { ++*repaints; };
    ctx.cpu = true;
    // The path {0} makes the inner folder the focus of the tile, and 2 is the layer id that the
    // message has to carry back.
    spawn_tile_build(TileKind::Overview, 9, {0, 0, 60, 40}, 1, {0, 0, 60, 40}, {0}, 2, ctx);
    std::optional<TileMessage> msg;
    // try_recv takes the message out of the channel, so the predicate has to store it; a mere
    // check would lose the tile.
    ASSERT_TRUE(wait_for([&] { return (msg = rx.try_recv()).has_value(); }));
    EXPECT_EQ(msg->tile.id, 9u);
    EXPECT_EQ(msg->tile.look_key, 42u);
    EXPECT_EQ(msg->layer_id, 2u);
    EXPECT_EQ(msg->kind, TileKind::Overview);
    EXPECT_TRUE(msg->tile.image);
    EXPECT_GE(msg->build_ms, 0);
    // The repaint is asked for after the send, so holding the message does not mean that the
    // counter has been raised yet.
    ASSERT_TRUE(wait_for([&] { return repaints->load() == 1; }));
    EXPECT_GE(tile_pool_threads(), 2u);
}

// On Linux, /proc/self/task has one entry per thread of the process, so this also counts threads
// started by libraries.
std::size_t thread_count() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

TEST(SpawnTileBuild, SupersededBuildsDoNotPileUpThreads) {
    auto root = shared(testing::random_tree(21, 20000));
    auto [tx, rx] = make_channel<TileMessage>();
    TileContext ctx;
    ctx.root = root;
    ctx.colour_fn = all_visible();
    ctx.cache = std::make_shared<LayoutCache>(root);
    ctx.sender = tx;
    tile_pool_threads();  // the pool exists from here on
    // So do the raster's workers, which the builds share; the shared pool
    // may still grow to its fixed size, never by a thread per build.
    // Bands that take a moment each, so that every worker of the pool has
    // started before the count is taken.
    for_each_band(4096, 1'000'000, [](std::uint32_t, std::uint32_t) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    // An allowance for shared workers that start only during the loop. Without it, the final bound
    // could fail although no build started a thread of its own.
    const std::size_t shared_pool = tbb::this_task_arena::max_concurrency();
    const std::size_t before = thread_count();
    std::size_t most = before;
    for (int i = 0; i < 300; ++i) {
        // The scale runs from 1 to 3.99 and the area shrinks with it, so a request stays 1600 ×
        // 900 pixels: at scale 2 it is 800 × 450 units.
        const double scale = 1 + i * 0.01;
        spawn_tile_build(TileKind::Detail, i, {0, 0, 1600, 900}, scale, {0, 0, 1600 / scale, 900 / scale}, {}, 1, ctx)
            .cancel_build();
        most = std::max(most, thread_count());
    }
    spawn_tile_build(TileKind::Detail, 300, {0, 0, 1600, 900}, 1, {0, 0, 1600, 900}, {}, 1, ctx);
    // A superseded build that finished before its cancel may still send; the
    // map view drops such tiles. The one that serves always arrives.
    ASSERT_TRUE(wait_for([&] {
        auto msg = rx.try_recv();
        return msg && msg->tile.id == 300u;
    }));
    EXPECT_LE(most, before + shared_pool);
}

// --- choosing ----------------------------------------------------------------

TEST(ChooseTiles, FollowsScaleKeyAndCoverage) {
    const MapRect focus{0, 0, 1000, 1000};
    MapTile o, d, d_stale, d_other_focus, d_far, d_low;
    o.scale = 1;
    o.area = focus;
    o.focus_rect = focus;
    o.look_key = 1;
    // The variants are copies that differ from `d` in one field, so they have to be made after `d`
    // is filled in. A failing case then points to that field.
    d = o;
    d.scale = 4;
    d.area = {0, 0, 250, 250};
    d_stale = d;
    d_stale.look_key = 2;
    d_other_focus = d;
    d_other_focus.focus_rect = {0, 0, 1000, 999};
    d_far = d;
    d_far.area = {600, 600, 850, 850};
    d_low = d;
    d_low.scale = 1.05;
    MapTile o_stale = o;
    o_stale.look_key = 2;

    const MapRect inside{0, 0, 200, 200};     // at 800 px: scale 4, covered by d
    const MapRect partly{100, 100, 300, 300};  // scale 4, not covered
    const MapRect wide{0, 0, 500, 500};        // scale 1.6 < 0.6 × 4

    struct Case {
        const char* what;
        const MapTile* o;
        const MapTile* d;
        MapRect view;
        std::uint64_t key;
        std::vector<const MapTile*> draw;
        const MapTile* label;
    };
    // A current look goes before finer detail: with key 1 the overview beats d_stale. If neither
    // tile has the wanted look, as with key 3, the finer one is drawn although it is stale, so the
    // view does not go blank.
    const Case cases[] = {
        {"nothing built", nullptr, nullptr, inside, 1, {}, nullptr},
        {"overview only", &o, nullptr, inside, 1, {&o}, &o},
        {"detail only", nullptr, &d, inside, 1, {&d}, &d},
        {"detail only, zoomed out below 0.6", nullptr, &d, wide, 1, {}, nullptr},
        {"detail covers the view", &o, &d, inside, 1, {&d}, &d},
        {"detail covers some of it", &o, &d, partly, 1, {&o, &d}, &o},
        {"zoomed out below 0.6", &o, &d, wide, 1, {&o}, &o},
        {"detail of an older look, overview current", &o, &d_stale, inside, 1, {&o}, &o},
        {"both of an older look", &o_stale, &d_stale, inside, 3, {&d_stale}, &d_stale},
        {"stale detail only, still drawn", nullptr, &d_stale, inside, 1, {&d_stale}, &d_stale},
        {"detail of another focus", &o, &d_other_focus, inside, 1, {&o}, &o},
        {"detail off screen", &o, &d_far, inside, 1, {&o}, &o},
        {"detail barely finer", &o, &d_low, inside, 1, {&o}, &o},
    };
    for (const auto& c : cases) {
        // The view's scale is 800 pixels over its width: 200 units give 4, 500 give 1.6. Below 0.6
        // × 4 = 2.4 the detail tile is left out, even if that leaves nothing to draw.
        const ChosenTiles got = choose_tiles(LayerTiles{c.o, c.d, focus}, c.view, 800, c.key);
        // The order is part of the result: the overview comes first and the detail goes over it.
        // Labels come from a single tile, the overview whenever the detail covers only part of the
        // view.
        EXPECT_EQ(got.draw, c.draw) << c.what;
        EXPECT_EQ(got.label_tile, c.label) << c.what;
    }
}

TEST(RectOfPathBelow, FollowsThePartBelowTheFolder) {
    const ScanNode root = folder_node("r", {folder_node("a", {folder_of_sizes({3, 1}), file_node("z", 1)})});
    const MapRect rect{0, 0, 40, 40};
    const NodePath full{0, 0, 1};
    const auto whole = rect_of_path(root, rect, full, 0, 1);
    const MapRect a_rect = rect_of_path(root, rect, NodePath{0}, 0, 1)->rect;
    // Index 1 says that the first step of the path is already taken: the walk starts in `a` with
    // a's own rectangle and follows the rest, {0, 1}. It must end on the same rectangle as the
    // walk from the root.
    const auto below = rect_of_path_below(root.children[0], a_rect, full, 1, 0, 1);
    ASSERT_TRUE(whole && below);
    EXPECT_EQ(below->rect, whole->rect);
    // The path has three steps, so a start at 4 lies past its end and the result is empty.
    EXPECT_FALSE(rect_of_path_below(root, rect, full, 4, 0, 1));
}

}  // namespace
}  // namespace quill
