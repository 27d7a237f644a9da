// The treemap widget in the window-less harness, with the harness's clock of
// 16 ms a frame: clicks, double clicks, secondary clicks, keys, wheel,
// dragging with and without coasting, and the picking of visible rectangles.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdlib>
#include <thread>

#include "app/analysis/treemap_widget.hpp"
#include "gui/harness.hpp"
#include "support/mapui_trees.hpp"

namespace quill {
namespace {

using testing::file_node;
using testing::folder_node;

std::shared_ptr<const ScanNode> sample_tree() { return testing::navigation_tree(); }

// The model holds raw pointers to focus, selection and settings in this same object, so a MapApp
// must stay where it was built. Clicks come back through the select callback, which logs each path
// in selected and also writes selection, the value the model points at.
struct MapApp final : gui::Application {
    TreemapModel model;
    TreemapState state;
    MapView view;
    Settings settings = Settings::defaults();
    NodePath focus;
    std::optional<NodePath> selection;
    std::vector<NodePath> selected;
    std::optional<MapResponse> response;
    // The tests measure cells on this tree while the widget draws model.tree, so a test that
    // replaces one must replace the other.
    std::shared_ptr<const ScanNode> tree = sample_tree();

    MapApp() {
        settings.show_labels = false;
        model.tree = tree;
        model.focus = &focus;
        model.selection = &selection;
        model.settings = &settings;
        model.select = [this](NodePath p) {
            selected.push_back(p);
            selection = p;
        };
        model.tooltip = [](const NodePath&) { return std::string("tip"); };
    }
    void update(gui::Frame& frame) override {
        frame.panels->central("map", [&] { response = draw_treemap(model, state, view, frame); });
    }
    void save(SettingsStore&) override {}

    // The centre of a node's cell on screen at the current view.
    std::pair<float, float> centre_of(const NodePath& path) const {
        // Needs a drawn frame, since response and the layer are read without a check, and path
        // must begin with the path of the shown layer. That prefix is cut off because rect_of_path
        // starts from the layer's folder. The result is then scaled from camera to screen: with a
        // view 400 wide from 0 and a widget 800 wide, a centre at 100 lands 200 points from the
        // left edge.
        const Rect& r = response->rect;
        const NodePath& base = view.layer->path;
        const ScanNode* folder = node_at(*tree, base);
        NodePath rel(path.begin() + static_cast<std::ptrdiff_t>(base.size()), path.end());
        auto rc = rect_of_path(*folder, view.layer->rect, rel, 0.38, 0.91);
        const MapRect& v = view.camera.view;
        const double cx = rc->rect.centre_x(), cy = rc->rect.centre_y();
        return {static_cast<float>(r.min_x + (cx - v.x0) / v.width() * r.width()),
                static_cast<float>(r.min_y + (cy - v.y0) / v.height() * r.height())};
    }
};

struct Widget : ::testing::Test {
    gui::Harness h{900, 600};
    MapApp app;
    // The fatal checks here keep a test body from running without a response and a layer, both of
    // which the tests dereference freely.
    void SetUp() override {
        h.set_app(&app);
        h.frames(3);
        ASSERT_TRUE(app.response);
        ASSERT_TRUE(app.view.layer);
    }
    // The default of 80 frames is 1.28 seconds on the harness clock, long enough for the opening
    // moves tested here to finish.
    void settle(int frames = 80) { h.frames(frames); }
    // No build may still be running when the process ends: its colour
    // lookups use the Unicode library, whose statics go at exit.
    void TearDown() override {
        // Builds need real time, which the harness clock does not give them, hence the sleep. The
        // wait ends after 400 rounds, about two seconds, even if a build is still in flight.
        for (int i = 0; i < 400 && app.view.builds_in_flight(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            h.frame();
        }
    }
};

TEST_F(Widget, ClickSelectsTheNodeUnderThePointer) {
    auto [x, y] = app.centre_of({1, 0});
    h.click(x, y);
    ASSERT_EQ(app.selected.size(), 1u);
    EXPECT_EQ(app.selected[0], (NodePath{1, 0}));
    EXPECT_EQ(app.state.hover_path, (NodePath{1, 0}));
    EXPECT_EQ(app.state.hover_text, "tip");
}

TEST_F(Widget, DoubleClickOnAFileTwoLevelsDownOpensItsFolder) {
    auto [x, y] = app.centre_of({0, 1});
    // No frames are added between the clicks, so they count as a pair and the same coordinates
    // still hit the same cell.
    h.click(x, y);
    h.click(x, y);
    // The focus changes at once, but the layer keeps its old path until the animation is over, so
    // the layer is checked only after settling.
    EXPECT_EQ(app.focus, NodePath{0});
    ASSERT_TRUE(app.view.anim);
    EXPECT_TRUE(app.view.anim->opening);
    settle();
    EXPECT_FALSE(app.view.anim);
    EXPECT_EQ(app.view.layer->path, NodePath{0});
}

TEST_F(Widget, DoubleClickOnAFileInTheShownFolderFramesIt) {
    // Without smooth zoom the camera reaches its target at once, so the view can be compared with
    // no settling.
    app.settings.smooth_zoom = false;
    auto [x, y] = app.centre_of({2});
    h.click(x, y);
    h.click(x, y);
    // The file's parent is already the shown folder, so the focus stays at the root and only the
    // camera moves.
    EXPECT_EQ(app.focus, NodePath{});
    auto rc = rect_of_path(*app.tree, app.view.layer->rect, NodePath{2}, 0.38, 0.91);
    const MapRect want = app.view.camera.frame_rect(rc->rect, 0.08);
    EXPECT_NEAR(app.view.camera.view.x0, want.x0, 1e-6);
    EXPECT_NEAR(app.view.camera.view.width(), want.width(), 1e-6);
}

TEST_F(Widget, AClickWhileAFolderOpensSelectsNothingButTheWheelZooms) {
    app.focus = {0};
    // The focus was set from outside the widget; this frame lets it notice and start the
    // transition.
    h.frame();
    ASSERT_TRUE(app.view.anim);
    const auto selected = app.selected.size();
    auto r = app.response->rect;
    h.click((r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2);
    ASSERT_TRUE(app.view.anim);  // still opening: three frames of a longer move
    EXPECT_EQ(app.selected.size(), selected);
    h.wheel(0, 1);
    h.frame();
    EXPECT_FALSE(app.view.anim);  // the wheel ends the transition and zooms
    // A wheel step may be partly applied and partly pending, so the sum is tested rather than
    // either part.
    EXPECT_GT(app.view.camera.zoom_pending + app.view.camera.ln_zoom(), 0);
}

TEST_F(Widget, SecondaryClickZoomsOutAndHomeReturns) {
    app.focus = {0};
    settle();
    ASSERT_EQ(app.view.layer->path, NodePath{0});
    auto r = app.response->rect;
    h.click((r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2, 1);
    EXPECT_EQ(app.focus, NodePath{});
    settle();

    app.focus = {1};
    settle();
    h.key(gui::Key::Home);
    h.frame();
    EXPECT_EQ(app.focus, NodePath{});
    settle();
    // At the root Home flies back over the whole map.
    app.settings.smooth_zoom = false;
    // A view set by hand away from the bounds, so that Home has something to undo.
    app.view.camera.view = MapRect{100, 100, 200, 160};
    h.key(gui::Key::Home);
    h.frame();
    EXPECT_EQ(app.view.camera.view, app.view.camera.bounds);
}

TEST_F(Widget, SecondaryClickInTheDockDoesNotZoom) {
    app.state.in_dock = true;
    app.focus = {0};
    settle();
    auto r = app.response->rect;
    h.click((r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2, 1);
    EXPECT_EQ(app.focus, NodePath{0});
}

TEST_F(Widget, WheelAndKeysZoomBySensitivity) {
    app.settings.smooth_zoom = false;
    auto r = app.response->rect;
    h.move_mouse((r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2);
    h.frame();
    h.wheel(0, 1);
    h.frame();
    // Zoom is kept as a logarithm, so steps add up: 0.27 for the wheel line, then 0.54 for each
    // key press, giving 0.81, 1.35 and finally 1.89.
    EXPECT_NEAR(app.view.camera.ln_zoom(), 0.27, 1e-6);
    h.key(gui::Key::Plus);
    h.frame();
    EXPECT_NEAR(app.view.camera.ln_zoom(), 0.81, 1e-6);
    h.key(gui::Key::Plus);
    // Both keys reach the same frame. Had they cancelled out, the value would have stayed at 0.81.
    h.key(gui::Key::Minus);  // both: in wins
    h.frame();
    EXPECT_NEAR(app.view.camera.ln_zoom(), 1.35, 1e-6);
    // After a click into the file manager in its List layout the keys stay there.
    app.model.file_manager_has_keys = true;
    h.key(gui::Key::Plus);
    h.frame();
    EXPECT_NEAR(app.view.camera.ln_zoom(), 1.35, 1e-6);
    // With the tree layout on, the keys go to the map again although the file manager still has
    // them.
    app.model.file_manager_tree_layout = true;
    h.key(gui::Key::Plus);
    h.frame();
    EXPECT_NEAR(app.view.camera.ln_zoom(), 1.89, 1e-6);
}

TEST_F(Widget, MouseBackOverTheFileManagerLeavesTheHistoryButAltLeftDoesNot) {
    app.settings.smooth_zoom = false;
    app.focus = {0};
    settle(40);
    app.view.push_history();
    app.focus = {1};
    settle(40);
    app.view.push_history();
    ASSERT_EQ(app.view.history.size(), 2u);
    // The rectangle covers the whole harness window, so the pointer is certainly over the file
    // manager.
    app.model.file_manager_rect = Rect{0, 0, 900, 600};
    h.move_mouse(400, 300);
    h.extra_button(gui::MouseExtra::Back);
    h.frame();
    // Index 1 is the last of the two entries, so the Back button has moved nothing.
    EXPECT_EQ(app.view.history_index, 1u);
    h.key(gui::Key::Left, gui::Mods{.alt = true});
    h.frame();
    EXPECT_EQ(app.view.history_index, 0u);
    h.frame();
    EXPECT_EQ(app.focus, NodePath{0});
}

// Drags across the map at a steady speed and lets go.
void flick(gui::Harness& h, MapApp& app, double speed) {
    // At 60 points per second a step is 60 * 0.016 = 0.96 points, and the 20 steps cover 19.2.
    auto r = app.response->rect;
    float x = (r.min_x + r.max_x) / 2, y = (r.min_y + r.max_y) / 2;
    h.move_mouse(x, y);
    h.frame();
    // GetIO works on the current ImGui context, so the harness's own must be made current before
    // button events are fed in.
    ImGui::SetCurrentContext(h.context());
    gui::feed_mouse_button(ImGui::GetIO(), 0, true);
    h.frame();
    const float step = static_cast<float>(speed * 0.016);
    for (int i = 0; i < 20; ++i) {
        x += step;
        h.move_mouse(x, y);
        h.frame();
    }
    ASSERT_TRUE(app.view.dragging);
    // The pointer does not move in the release frame, so any coasting must come from the speed of
    // the frames before it.
    gui::feed_mouse_button(ImGui::GetIO(), 0, false);
    h.frame();
}

TEST_F(Widget, AReleaseAt59PointsPerSecondStopsAndAt60Coasts) {
    struct Case {
        double speed;
        bool smooth;
        bool coasts;
    };
    // The last case is well above the limit but has smooth zoom off, which alone must prevent
    // coasting.
    const Case cases[] = {{59, true, false}, {60, true, true}, {200, false, false}};
    for (const Case& c : cases) {
        app.settings.smooth_zoom = c.smooth;
        app.view.camera.view = MapRect{300, 200, 500, 325};  // zoomed in: room to move
        // Clears any speed left from the case before, which would otherwise spoil the check on
        // pan_vx.
        app.view.camera.pan_vx = app.view.camera.pan_vy = 0;
        h.frame();
        flick(h, app, c.speed);
        EXPECT_FALSE(app.view.dragging);
        EXPECT_EQ(app.view.camera.pan_vx != 0, c.coasts) << c.speed;
        settle(60);
    }
}

TEST_F(Widget, ATileStyleOrAnalysisChangeRebuildsTheColoursAndTheLook) {
    const auto generation = app.state.colour_generation;
    const auto key = app.view.look_key();
    // A frame with no change must leave both values alone; otherwise the later increases would
    // prove nothing.
    h.frame();
    EXPECT_EQ(app.state.colour_generation, generation);
    EXPECT_EQ(app.view.look_key(), key);
    app.settings.tile_style = TileStyle::Classic;
    h.frame();
    EXPECT_EQ(app.state.colour_generation, generation + 1);
    EXPECT_NE(app.view.look_key(), key);
    // The same builder is used again, so the rebuild is expected because the tree was replaced,
    // not because its contents differ.
    app.tree = testing::navigation_tree();
    app.model.tree = app.tree;
    h.frame();
    EXPECT_EQ(app.state.colour_generation, generation + 2);
}

TEST(PickVisibleRect, TheDeepestRectangleOfAtLeastThreePoints) {
    const Rect widget{0, 0, 100, 100};
    const MapRect view{0, 0, 100, 100};
    // View and widget are the same size, so map units equal points. The third rectangle is exactly
    // 3 by 3 and passes; the fourth is deeper and 10 tall but only 2 wide, so it is passed over.
    const std::vector<MapRect> rects{{0, 0, 100, 100}, {10, 10, 50, 50}, {10, 10, 13, 13}, {10, 10, 12, 20}};
    auto r = pick_visible_rect(rects, view, widget);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (Rect{10, 10, 13, 13}));
    const std::vector<MapRect> tiny{{0, 0, 100, 100}, {1, 1, 2, 2}};
    EXPECT_FALSE(pick_visible_rect(tiny, view, widget));  // the shown folder itself is never taken
}

TEST(MapInputTest, WheelPinchAndButtons) {
    gui::FrameInput in;
    in.wheel_y = 2;
    in.extra_clicks = {gui::MouseExtra::Back};
    MapInput m = read_map_input(in, false, true);
    // The wheel still counts with the mouse flag false; only the Back button is dropped.
    EXPECT_EQ(m.wheel_steps, 2);
    EXPECT_FALSE(m.back);  // the mouse side is not usable
    in.mods.ctrl = true;
    m = read_map_input(in, true, true);
    EXPECT_EQ(m.wheel_steps, 0);
    // With Ctrl held the wheel becomes a pinch factor, multiplied once per line, so two lines give
    // the square. The wheel steps drop to zero so that one turn is not counted twice.
    EXPECT_NEAR(m.pinch, kPinchPerLine * kPinchPerLine, 1e-12);
    EXPECT_TRUE(m.back);
}

TEST(ProfileLine, NamesTheRendererAndTimes) {
    MapView view;
    view.camera.bounds = MapRect{0, 0, 800, 500};
    view.camera.view = MapRect{0, 0, 400, 250};
    view.update_ms = 1.234;
    view.build_ms = 12.34;
    // The zoom is the bounds' width over the view's, 800 / 400 = 2.0. Frame time is shown to two
    // decimals and build time to one.
    EXPECT_EQ(profile_line(view), "CPU \u00b7 zoom \u00d72.0 \u00b7 frame 1.23 ms CPU \u00b7 last build 12.3 ms");
}

}  // namespace
}  // namespace quill
