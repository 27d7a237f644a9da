// The sunburst: the segment walk, the ring geometry and hit test, the
// segment colours, the centre name, and the widget driven through the
// headless harness (wheel, clicks, double clicks, secondary click, hover
// text, focus repair, labels, selection outlines).
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>

#include "app/analysis/sunburst.hpp"
#include "app/analysis/treemap_widget.hpp"
#include "base/utf8.hpp"
#include "gui/harness.hpp"
#include "support/map_trees.hpp"

namespace quill {
namespace {

using testing::file_node;
using testing::folder_node;

constexpr float kTurn = kSunburstFullTurn;

// root: a (folder 600: x 400, y 200), b.txt 300, c 100 (folder: d 100).
ScanNode sample_tree() {
    ScanNode a = folder_node("a", {file_node("x.jpg", 400), file_node("y.txt", 200)});
    ScanNode c = folder_node("c", {file_node("d.jpg", 100)});
    ScanNode root = folder_node("root", {std::move(a), file_node("b.txt", 300), std::move(c)});
    return root;
}

// A chain of folders `depth` deep, one file at the bottom.
ScanNode chain(int depth) {
    ScanNode n = file_node("leaf", 10);
    for (int i = 0; i < depth; ++i) n = folder_node("d" + std::to_string(i), {std::move(n)});
    return n;
}

TEST(SunburstSegments, AnglesFollowSizesInPreOrder) {
    const ScanNode root = sample_tree();
    const auto segs = sunburst_segments(root);
    // a, a/x, a/y, b, c, c/d.
    ASSERT_EQ(segs.size(), 6u);
    const float p = kTurn / 1000.0f;
    EXPECT_EQ(segs[0].path, (NodePath{0}));
    EXPECT_FLOAT_EQ(segs[0].start, 0);
    EXPECT_FLOAT_EQ(segs[0].end, 600 * p);
    EXPECT_EQ(segs[0].depth, 1);
    EXPECT_EQ(segs[1].path, (NodePath{0, 0}));
    EXPECT_EQ(segs[1].depth, 2);
    EXPECT_FLOAT_EQ(segs[1].end - segs[1].start, 400 * p);
    EXPECT_EQ(segs[2].path, (NodePath{0, 1}));
    EXPECT_FLOAT_EQ(segs[2].start, segs[1].end);
    EXPECT_EQ(segs[3].path, (NodePath{1}));  // a file: a segment, nothing below
    EXPECT_FLOAT_EQ(segs[3].start, segs[0].end);
    EXPECT_EQ(segs[5].path, (NodePath{2, 0}));
    EXPECT_NEAR(segs[5].end, kTurn, 1e-5);
}

TEST(SunburstSegments, SixRingsAtMostAndNothingForAnEmptyCentre) {
    const auto deep = sunburst_segments(chain(10));
    ASSERT_EQ(deep.size(), 6u);
    EXPECT_EQ(deep.back().depth, 6);
    EXPECT_EQ(deep.back().path.size(), 6u);
    EXPECT_TRUE(sunburst_segments(folder_node("empty", {})).empty());
    ScanNode zero = folder_node("zero", {file_node("z", 0)});
    EXPECT_TRUE(sunburst_segments(zero).empty());
}

TEST(SunburstSegments, AThinChildEndsItsLevelAndBiggerSiblingsKeepTheirAngles) {
    // 0.003 rad of a full turn is about 0.048 % of the folder.
    ScanNode root = folder_node("r", {file_node("big", 990'000), file_node("mid", 8'000), file_node("t1", 400),
                                      file_node("t2", 400), file_node("t3", 400), file_node("t4", 400),
                                      file_node("t5", 400)});
    const auto segs = sunburst_segments(root);
    ASSERT_EQ(segs.size(), 2u);
    const float p = kTurn / 1'000'000.0f;
    EXPECT_NEAR(segs[0].end, 990'000 * p, 1e-6);
    EXPECT_NEAR(segs[1].end - segs[1].start, 8'000 * p, 1e-6);
    EXPECT_NEAR(segs[1].end, kTurn - 2'000 * p, 1e-5);  // the rest of the ring stays empty
}

TEST(SunburstGeometry, RingsFillTheDiscAndTheHitTestGoesClockwiseFromTheTop) {
    const ScanNode root = sample_tree();
    const auto segs = sunburst_segments(root);
    const Rect r{100, 50, 700, 450};  // 600 x 400
    const auto g = sunburst_geometry(r, segs);
    EXPECT_FLOAT_EQ(g.cx, 400);
    EXPECT_FLOAT_EQ(g.cy, 250);
    EXPECT_FLOAT_EQ(g.outer, 190);
    EXPECT_FLOAT_EQ(g.centre, 190 * 0.17f);
    EXPECT_EQ(g.rings, 2);
    EXPECT_FLOAT_EQ(g.ring, (190 - 190 * 0.17f) / 2);
    EXPECT_FLOAT_EQ(sunburst_geometry(Rect{0, 0, 50, 50}, {}).outer, 30);
    EXPECT_EQ(sunburst_geometry(r, {}).rings, 1);

    auto point = [&](float angle, float radius) {
        return std::pair{g.cx + radius * std::sin(angle), g.cy - radius * std::cos(angle)};
    };
    const float ring1 = g.centre + g.ring / 2, ring2 = g.centre + g.ring * 1.5f;
    struct Case {
        float angle, radius;
        std::optional<NodePath> path;
        bool centre;
    };
    const Case cases[] = {
        {0.1f, ring1, NodePath{0}, false},           // just right of the top: a
        {kTurn - 0.1f, ring1, NodePath{2}, false},   // just left of the top: c
        {kTurn * 0.75f, ring1, NodePath{1}, false},  // left side: b
        {0.1f, ring2, NodePath{0, 0}, false},
        {kTurn * 0.75f, ring2, std::nullopt, false},  // outside b: a file has no ring below it
        {1.0f, 5.0f, std::nullopt, true},
        {1.0f, g.outer + 2, std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto [x, y] = point(c.angle, c.radius);
        const auto hit = sunburst_hit(g, segs, x, y);
        EXPECT_EQ(hit.in_centre, c.centre) << c.angle << " " << c.radius;
        if (c.path) {
            ASSERT_TRUE(hit.segment) << c.angle;
            EXPECT_EQ(segs[*hit.segment].path, *c.path);
        } else {
            EXPECT_FALSE(hit.segment) << c.angle << " " << c.radius;
        }
    }
}

TEST(SunburstColours, ScalingHoverAndBranchColours) {
    EXPECT_EQ(scale_colour(Rgba{200, 100, 3, 255}, 0.2f), (Rgba{40, 20, 1, 51}));
    EXPECT_EQ(scale_colour(Rgba{255, 255, 255, 255}, 0.78f), (Rgba{199, 199, 199, 199}));
    EXPECT_EQ(hover_colour(Rgba{0, 100, 255, 40}), (Rgba{76, 146, 255, 255}));
    EXPECT_EQ(srgb_encode(0), 0);
    EXPECT_EQ(srgb_encode(1), 255);
    EXPECT_EQ(srgb_encode(0.5f), 188);
    // Hue 0.08, saturation 0.4, value 0.82, encoded as sRGB.
    EXPECT_EQ(folder_branch_colour(NodePath{0}, 1), (Rgba{234, 211, 186, 255}));
    // Deeper rings of one branch get darker, never below value 0.4.
    const Rgba d1 = folder_branch_colour(NodePath{3, 1}, 1), d3 = folder_branch_colour(NodePath{3, 1}, 3);
    EXPECT_LT(d3.r + d3.g + d3.b, d1.r + d1.g + d1.b);
    EXPECT_EQ(folder_branch_colour(NodePath{3, 1}, 9), folder_branch_colour(NodePath{3, 1}, 12));
    // The second position shifts the hue a little, modulo 7.
    EXPECT_NE(folder_branch_colour(NodePath{0, 1}, 2), folder_branch_colour(NodePath{0, 2}, 2));
    EXPECT_EQ(folder_branch_colour(NodePath{0, 1}, 2), folder_branch_colour(NodePath{0, 8}, 2));
}

TEST(SunburstColours, FilesFollowFilterDuplicatesAndHighlight) {
    const ScanNode root = sample_tree();
    auto colours = std::make_shared<ExtColourMap>();
    (*colours)["jpg"] = Rgba{200, 10, 10, 255};
    (*colours)["txt"] = Rgba{10, 200, 10, 255};
    const ScanNode& x = root.children[0].children[0];  // x.jpg 400
    const SunburstSegment seg{{0, 0}, 0, 1, 2};
    const NodePath full{0, 0};
    constexpr Rgba kHidden{45, 45, 45, 255};

    struct Case {
        const char* what;
        std::function<void(TileLookInputs&)> set;
        Rgba want;
    };
    const Case cases[] = {
        {"plain", [](TileLookInputs&) {}, Rgba{200, 10, 10, 255}},
        {"too small", [](TileLookInputs& in) { in.min_size = 401; }, kHidden},
        {"at the minimum", [](TileLookInputs& in) { in.min_size = 400; }, Rgba{200, 10, 10, 255}},
        {"maximum is exclusive", [](TileLookInputs& in) { in.max_size = 400; }, kHidden},
        {"pattern", [](TileLookInputs& in) { in.pattern = std::make_shared<Pattern>(*Pattern::compile("*.txt", false, false)); },
         kHidden},
        {"highlight other", [](TileLookInputs& in) { in.highlight = "TXT"; }, Rgba{40, 2, 2, 51}},
        {"highlight own, any case", [](TileLookInputs& in) { in.highlight = "JpG"; }, Rgba{200, 10, 10, 255}},
        {"hidden wins over highlight",
         [](TileLookInputs& in) {
             in.min_size = 500;
             in.highlight = "txt";
         },
         kHidden},
        {"not a duplicate",
         [](TileLookInputs& in) {
             in.duplicates_only = true;
             in.duplicates = std::make_shared<NodePathSet>(NodePathSet{NodePath{0, 1}});
         },
         kHidden},
        {"a duplicate",
         [](TileLookInputs& in) {
             in.duplicates_only = true;
             in.duplicates = std::make_shared<NodePathSet>(NodePathSet{NodePath{0, 0}});
         },
         Rgba{200, 10, 10, 255}},
    };
    for (const auto& c : cases) {
        TileLookInputs in;
        in.ext_colours = colours;
        c.set(in);
        EXPECT_EQ(SunburstColouring(in)(x, full, seg), c.want) << c.what;
    }
}

TEST(SunburstColours, FoldersByModeAndByTheHighlightMatches) {
    const ScanNode root = sample_tree();
    const ScanNode& a = root.children[0];
    const ScanNode& c = root.children[2];
    const SunburstSegment seg_a{{0}, 0, 1, 1};
    const SunburstSegment seg_c{{2}, 0, 1, 1};
    TileLookInputs in;
    in.mode = ColourMode::Age;
    EXPECT_EQ(SunburstColouring(in)(a, NodePath{0}, seg_a), (Rgba{110, 110, 110, 255}));
    EXPECT_EQ(SunburstColouring(in)(a, NodePath{0, 0}, SunburstSegment{{0, 0}, 0, 1, 7}), (Rgba{62, 62, 62, 255}));
    EXPECT_EQ(SunburstColouring(in)(a, NodePath{0}, SunburstSegment{{0}, 0, 1, 9}), (Rgba{60, 60, 60, 255}));

    // A filter with a match set made for it: folders holding matches at
    // 0.85, the rest at 0.15; a set for another filter dims nothing more
    // than 0.85.
    in.mode = ColourMode::Type;
    in.min_size = 150;
    auto set = std::make_shared<MatchStats>();
    set->root.count = 2;
    set->root.children.push_back(MatchChild{0, MatchNode{{}, 2, 600, 1}});
    in.match_set = set;
    in.match_filter.min_size = 150;
    const Rgba base_a = folder_branch_colour(NodePath{0}, 1), base_c = folder_branch_colour(NodePath{2}, 1);
    EXPECT_EQ(SunburstColouring(in)(a, NodePath{0}, seg_a), scale_colour(base_a, 0.85f));
    EXPECT_EQ(SunburstColouring(in)(c, NodePath{2}, seg_c), scale_colour(base_c, 0.15f));
    in.match_filter.min_size = 10;
    EXPECT_EQ(SunburstColouring(in)(c, NodePath{2}, seg_c), scale_colour(base_c, 0.85f));
    // Shown as a filtered view: no match scaling at all.
    in.has_filtered_view = true;
    EXPECT_EQ(SunburstColouring(in)(c, NodePath{2}, seg_c), base_c);
}

TEST(SunburstText, CentreNameShortensByCharacters) {
    auto fits_in = [](std::size_t n) {
        return [n](std::string_view t) { return to_u32(t).size() <= n; };
    };
    EXPECT_EQ(centre_name_text("Photos", fits_in(6)), "Photos");
    EXPECT_EQ(centre_name_text("Photos", fits_in(5)), "Phot…");
    EXPECT_EQ(centre_name_text("Ärger über Öl", fits_in(4)), "Ärg…");
    EXPECT_EQ(centre_name_text("Photos", fits_in(2)), "P…");  // n = 2 does not fit: the first character
    EXPECT_EQ(centre_name_text("Photos", fits_in(0)), "P…");
}

// --- the widget through the harness -----------------------------------------

class SunApp final : public gui::Application {
public:
    SunApp() {
        tree = std::make_shared<ScanNode>(sample_tree());
        model.tree = tree;
        model.focus = &focus;
        model.selection = &selection;
        model.hover_text = &hover;
        model.settings = &settings;
        model.select = [this](NodePath p) {
            selection = p;
            selected.push_back(std::move(p));
        };
        model.tooltip = [](const NodePath& p) { return "tip " + std::to_string(p.size()); };
        model.fs_path = [](const NodePath& p) { return std::optional<std::string>("/scan/" + std::to_string(p.size())); };
    }
    void update(gui::Frame& f) override {
        f.panels->central("map", [&] {
            draw_sunburst(model, state, f);
            rect = Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                             ImGui::GetItemRectMax().y};
            vertices = ImGui::GetWindowDrawList()->VtxBuffer.Size;
        });
    }
    void save(SettingsStore&) override {}

    // The screen point in the middle of the segment of `path`.
    std::pair<float, float> point_of(const NodePath& path) const {
        const auto& segs = state.cache.segments;
        const auto g = sunburst_geometry(rect, segs);
        for (const auto& s : segs) {
            if (s.path != path) continue;
            const float a = (s.start + s.end) / 2, r = g.centre + (s.depth - 0.5f) * g.ring;
            return {g.cx + r * std::sin(a), g.cy - r * std::cos(a)};
        }
        ADD_FAILURE() << "no segment";
        return {0, 0};
    }
    std::pair<float, float> centre() const { return {(rect.min_x + rect.max_x) / 2, (rect.min_y + rect.max_y) / 2}; }

    std::shared_ptr<const ScanNode> tree;
    Settings settings = Settings::defaults();
    SunburstModel model;
    SunburstState state;
    NodePath focus;
    std::optional<NodePath> selection;
    std::optional<std::string> hover;
    std::vector<NodePath> selected;
    Rect rect;
    int vertices = 0;
};

class SunburstWidget : public ::testing::Test {
protected:
    void SetUp() override {
        h.set_app(&app);
        h.frames(2);
    }
    gui::Harness h{900, 700};
    SunApp app;
};

TEST_F(SunburstWidget, ClickSelectsDoubleClickOpensAndSecondaryClickGoesUp) {
    auto [ax, ay] = app.point_of(NodePath{0, 0});  // a/x.jpg
    h.click(ax, ay);
    ASSERT_EQ(app.selected.size(), 1u);
    EXPECT_EQ(app.selected[0], (NodePath{0, 0}));
    EXPECT_EQ(app.hover, "tip 2");
    // The second click of a double click on a file centres its folder and
    // selects nothing more.
    h.click(ax, ay);
    EXPECT_EQ(app.focus, (NodePath{0}));
    EXPECT_EQ(app.selected.size(), 1u);
    // Inside a: the centre disc says where it is and goes up on a click.
    auto [cx, cy] = app.centre();
    h.move_mouse(cx, cy);
    h.frame();
    EXPECT_EQ(app.hover, "/scan/1  \u00b7  click to go up a level");
    h.click(cx, cy);
    EXPECT_EQ(app.focus, NodePath{});
    // A double click on a folder opens it; a secondary click anywhere goes up.
    auto [fx, fy] = app.point_of(NodePath{2});
    h.click(fx, fy);
    h.click(fx, fy);
    EXPECT_EQ(app.focus, (NodePath{2}));
    h.click(app.rect.min_x + 5, app.rect.min_y + 5, 1);
    EXPECT_EQ(app.focus, NodePath{});
    h.click(app.rect.min_x + 5, app.rect.min_y + 5, 1);  // at the root: nothing
    EXPECT_EQ(app.focus, NodePath{});
    h.mouse_leaves();
    h.frame();
    EXPECT_FALSE(app.hover);
}

TEST_F(SunburstWidget, AWheelNotchStepsIntoTheTopLevelFolderOrOut) {
    auto [x, y] = app.point_of(NodePath{0, 1});  // a/y.txt: its top-level folder is a
    h.move_mouse(x, y);
    h.frame();
    h.wheel(0, 0.5f);  // 25 points: short of a step
    h.frame();
    EXPECT_EQ(app.focus, NodePath{});
    h.wheel(0, 0.5f);  // 50 in all
    h.frame();
    EXPECT_EQ(app.focus, (NodePath{0}));
    h.wheel(0, -1);
    h.frame();
    EXPECT_EQ(app.focus, NodePath{});
    h.wheel(0, -1);  // at the root: nothing
    h.frame();
    EXPECT_EQ(app.focus, NodePath{});
    // Over b.txt, whose top-level node is a file: the step is used up.
    auto [bx, by] = app.point_of(NodePath{1});
    h.move_mouse(bx, by);
    h.frame();
    h.wheel(0, 1);
    h.frame();
    EXPECT_EQ(app.focus, NodePath{});
    EXPECT_EQ(app.state.wheel, 0);
    // The sum does not survive the pointer leaving.
    h.wheel(0, 0.6f);
    h.frame();
    EXPECT_GT(app.state.wheel, 0);
    h.mouse_leaves();
    h.frame();
    EXPECT_EQ(app.state.wheel, 0);
}

TEST_F(SunburstWidget, AFocusOutsideTheTreeFallsBackToTheRootAndAFilteredTreeIsShown) {
    app.focus = NodePath{0, 7};
    h.frame();
    EXPECT_EQ(app.focus, NodePath{});
    EXPECT_EQ(app.state.cache.segments.size(), 6u);
    // A filtered view replaces what is shown at once (another tree).
    auto filtered = std::make_shared<ScanNode>(folder_node("root", {file_node("b.txt", 300)}));
    app.model.filtered_tree = filtered;
    h.frame();
    EXPECT_EQ(app.state.cache.segments.size(), 1u);
}

TEST_F(SunburstWidget, NoLabelsOnRingsNarrowerThanFourteenPoints) {
    // Six rings in a small window: each ring under 14 points.
    app.tree = std::make_shared<ScanNode>(chain(8));
    app.model.tree = app.tree;
    h.resize(160, 160);
    h.frames(2);
    ASSERT_LT(sunburst_geometry(app.rect, app.state.cache.segments).ring, 14.0f);
    const int with_labels = app.vertices;
    app.settings.show_labels = false;
    h.frame();
    EXPECT_EQ(app.vertices, with_labels);
    // In a large window the names appear.
    h.resize(1200, 1000);
    app.settings.show_labels = true;
    h.frames(2);
    const int labelled = app.vertices;
    app.settings.show_labels = false;
    h.frame();
    EXPECT_LT(app.vertices, labelled);
}

TEST_F(SunburstWidget, SelectionsAreOutlinedByTheirDeepestDrawnSegment) {
    const int plain = app.vertices;
    app.selection = NodePath{2, 0, 5};  // below c/d: c/d is outlined
    h.frame();
    const int one = app.vertices;
    EXPECT_GT(one, plain);
    app.model.browser_selection = {NodePath{0}, NodePath{1}};
    h.frame();
    EXPECT_GT(app.vertices, one);
    // Outside the centre, or with a colour of all zeros: no outline.
    app.model.browser_selection.clear();
    app.focus = NodePath{0};
    h.frame();
    const int inside_a = app.vertices;
    app.selection.reset();
    h.frame();
    EXPECT_EQ(app.vertices, inside_a);
    app.focus.clear();
    app.selection = NodePath{0};
    app.settings.selection_color = Rgba{0, 0, 0, 0};
    h.frame();
    EXPECT_EQ(app.vertices, plain);
}

}  // namespace
}  // namespace quill

namespace quill {
namespace {

TEST_F(SunburstWidget, AnEmptyCentreDrawsOnlyTheDiscAndHoversNothingInTheRingArea) {
    app.tree = std::make_shared<ScanNode>(testing::folder_node("empty", {}));
    app.model.tree = app.tree;
    h.frame();
    EXPECT_TRUE(app.state.cache.segments.empty());
    const auto g = sunburst_geometry(app.rect, app.state.cache.segments);
    EXPECT_EQ(g.rings, 1);
    h.move_mouse(g.cx + (g.centre + g.outer) / 2, g.cy);
    h.frame();
    EXPECT_FALSE(app.hover);
    h.click(g.cx + (g.centre + g.outer) / 2, g.cy);
    EXPECT_TRUE(app.selected.empty());
    // The centre at the root: its text, but a click goes nowhere.
    h.click(g.cx, g.cy);
    EXPECT_EQ(app.hover, "/scan/0  \u00b7  click to go up a level");
    EXPECT_EQ(app.focus, NodePath{});
}

TEST_F(SunburstWidget, AChangedHoverTextAsksForARepaintAndAStillOneDoesNot) {
    auto [x, y] = app.point_of(NodePath{1});
    h.frame();
    h.clear_repaints();
    h.move_mouse(x, y);
    h.frame();
    EXPECT_GT(h.repaint_requests(), 0);
    h.clear_repaints();
    h.frame();
    EXPECT_EQ(h.repaint_requests(), 0);
    h.mouse_leaves();
    h.frame();
    EXPECT_GT(h.repaint_requests(), 0);
}

}  // namespace
}  // namespace quill

namespace quill {
namespace {

TEST(SunburstModelFromTreemap, BuildsTheExtensionColoursWhenTheTreemapHasNot) {
    const std::vector<ExtStat> exts{{"jpg", 500, 2}, {"txt", 200, 1}};
    Settings settings = Settings::defaults();
    NodePath focus{0};
    TreemapModel tm;
    tm.tree = std::make_shared<ScanNode>(sample_tree());
    tm.focus = &focus;
    tm.settings = &settings;
    tm.ext_stats = exts;
    TreemapState ts;
    ts.hover_text = "old";
    auto m = sunburst_model(tm, ts, false, nullptr);
    ASSERT_TRUE(m.look_inputs.ext_colours);
    EXPECT_EQ(m.look_inputs.ext_colours->at("jpg"), palette_colour("jpg", 0, false));
    EXPECT_EQ(ts.colour_generation, 1u);
    EXPECT_EQ(m.focus, &focus);
    EXPECT_EQ(*m.hover_text, "old");  // the shared hover slot
    EXPECT_FALSE(m.dark);
    sunburst_model(tm, ts, false, nullptr);
    EXPECT_EQ(ts.colour_generation, 1u);  // kept while the style stays
    settings.tile_style = TileStyle::Classic;
    m = sunburst_model(tm, ts, false, nullptr);
    EXPECT_EQ(ts.colour_generation, 2u);
    EXPECT_EQ(m.look_inputs.ext_colours->at("jpg"), palette_colour("jpg", 0, true));
}

}  // namespace
}  // namespace quill
