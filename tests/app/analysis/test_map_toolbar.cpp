// The map toolbar, the dock's map buttons and the map style selector,
// driven through the headless harness against a real map view.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>

#include "app/analysis/map_toolbar.hpp"
#include "gui/harness.hpp"
#include "support/map_trees.hpp"

namespace quill {
namespace {

using testing::file_node;
using testing::folder_node;

// root: a (x.jpg 400, y.txt 200), b.txt 300, c (d.jpg 100).
std::shared_ptr<const ScanNode> sample_tree() {
    ScanNode a = folder_node("a", {file_node("x.jpg", 400), file_node("y.txt", 200)});
    ScanNode c = folder_node("c", {file_node("d.jpg", 100)});
    return std::make_shared<ScanNode>(folder_node("root", {std::move(a), file_node("b.txt", 300), std::move(c)}));
}

class ToolbarApp final : public gui::Application {
public:
    ToolbarApp() {
        model.tree = tree.get();
        model.focus = &focus;
        model.selection = &selection;
        model.view = &view;
        show(NodePath{});
    }
    // Lays out `folder` in the map view, as the treemap widget would.
    void show(const NodePath& folder) {
        MapFrame f;
        f.now = MapClock::now();
        f.frame_number = ++frame_number;
        view.set_focus(f, tree, folder, Rect{0, 0, 800, 600}, model.nav);
    }
    void update(gui::Frame& f) override {
        f.panels->central("bar", [&] {
            if (dock) {
                dock_drawn = dock_map_buttons(enabled, model, !dock_sunburst);
                ImGui::SameLine();
                style_drawn = dock_map_style_selector(dock_sunburst);
            } else {
                drawn = map_toolbar(enabled, model);
            }
        });
    }
    void save(SettingsStore&) override {}

    std::array<bool, 5> shown_states() const {
        std::array<bool, 5> s{};
        for (std::size_t i = 0; i < 5; ++i) s[i] = drawn[i].enabled;
        return s;
    }

    std::shared_ptr<const ScanNode> tree = sample_tree();
    MapView view;
    MapNavModel model;
    NodePath focus;
    std::optional<NodePath> selection;
    bool enabled = true;
    bool dock = false;
    bool dock_sunburst = false;
    std::uint64_t frame_number = 0;
    std::array<DrawnButton, 5> drawn{};
    std::array<DrawnButton, 2> dock_drawn{};
    std::array<DrawnButton, 2> style_drawn{};
};

class Toolbar : public ::testing::Test {
protected:
    void SetUp() override {
        h.set_app(&app);
        h.frames(2);
    }
    void press(const DrawnButton& b) { h.click((b.rect.min_x + b.rect.max_x) / 2, (b.rect.min_y + b.rect.max_y) / 2); }
    void press(ToolbarButton b) { press(app.drawn[static_cast<std::size_t>(b)]); }
    // Records the place on screen as the only history entry.
    void one_entry_here() {
        app.view.history = {*app.view.current_place()};
        app.view.history_index = 0;
    }
    gui::Harness h{1000, 300};
    ToolbarApp app;
};

using States = std::array<bool, 5>;  // Back, Forward, Zoom to selection, Zoom out, Whole map

TEST_F(Toolbar, TheWholeGroupIsDisabledWithoutATreeOrWhileScanning) {
    app.enabled = false;
    app.selection = NodePath{1};
    one_entry_here();
    app.view.camera.view.x0 += 100;
    app.view.camera.view.x1 += 100;
    h.frame();
    EXPECT_EQ(app.shown_states(), (States{false, false, false, false, false}));
    press(ToolbarButton::WholeMap);  // a disabled click does nothing
    EXPECT_FALSE(app.view.camera.fly);
    // A disabled button still tells what it would do.
    ImGui::SetCurrentContext(h.context());
    h.frame();
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    EXPECT_TRUE(tip && tip->Active);
    h.mouse_leaves();
    h.frame();
    tip = ImGui::FindWindowByName("##Tooltip_00");
    EXPECT_FALSE(tip && tip->Active);
    app.enabled = true;
    h.frame();
    EXPECT_EQ(app.shown_states(), (States{true, false, true, true, true}));
}

TEST_F(Toolbar, BackNeedsSomewhereToGoAndRecordsTheNewPlaceFirst) {
    one_entry_here();
    h.frame();
    EXPECT_EQ(app.shown_states(), (States{false, false, false, true, true}));
    const MapHistoryEntry first = app.view.history[0];
    // Under 3 % of the view's width sideways: still the same place.
    MapRect& v = app.view.camera.view;
    const double w = v.width();
    v.x0 -= 0.02 * w;
    v.x1 -= 0.02 * w;
    h.frame();
    EXPECT_FALSE(app.drawn[0].enabled);
    // Past 3 %: Back is enabled; a click records where we are, then goes back.
    v.x0 -= 0.015 * w;
    v.x1 -= 0.015 * w;
    h.frame();
    ASSERT_TRUE(app.drawn[0].enabled);
    press(ToolbarButton::Back);
    ASSERT_EQ(app.view.history.size(), 2u);
    EXPECT_EQ(app.view.history_index, 0u);
    EXPECT_EQ(app.view.history[0], first);
    EXPECT_TRUE(app.view.camera.fly);  // on its way back
    // Forward is there now.
    h.frame();
    EXPECT_TRUE(app.drawn[1].enabled);
    app.view.camera.fly.reset();
    app.view.camera.view = app.view.camera.bounds;
    press(ToolbarButton::Forward);
    EXPECT_EQ(app.view.history_index, 1u);
    // A zoom change of ln 0.08 is another place as well.
    app.view.camera.fly.reset();
    app.view.camera.view = app.view.camera.bounds;
    one_entry_here();
    const double s = std::exp(0.081);
    v = MapRect{0, 0, 800 / s, 600 / s};
    v = MapRect{400 - v.width() / 2, 300 - v.height() / 2, 400 + v.width() / 2, 300 + v.height() / 2};
    h.frame();
    EXPECT_TRUE(app.drawn[0].enabled);
}

TEST_F(Toolbar, SunburstModeActsOnTheFocusFolder) {
    app.model.sunburst = true;
    app.view.history = {MapHistoryEntry{}, MapHistoryEntry{}};
    app.view.history_index = 1;
    app.selection = NodePath{0, 1};  // a/y.txt
    h.frame();
    EXPECT_EQ(app.shown_states(), (States{false, false, true, true, true}));
    press(ToolbarButton::ZoomToSelection);  // a file: its folder
    EXPECT_EQ(app.focus, (NodePath{0}));
    app.selection = NodePath{2};  // a folder: itself
    press(ToolbarButton::ZoomToSelection);
    EXPECT_EQ(app.focus, (NodePath{2}));
    app.selection = NodePath{2, 5, 1};  // leaves the tree: shortened by one
    press(ToolbarButton::ZoomToSelection);
    EXPECT_EQ(app.focus, (NodePath{2, 5}));
    press(ToolbarButton::ZoomOut);
    EXPECT_EQ(app.focus, (NodePath{2}));
    press(ToolbarButton::WholeMap);
    EXPECT_EQ(app.focus, NodePath{});
    press(ToolbarButton::ZoomOut);  // at the root: nothing
    EXPECT_EQ(app.focus, NodePath{});
    EXPECT_FALSE(app.view.requested_focus);  // the treemap was left alone
}

TEST_F(Toolbar, WholeMapAtTheRootFliesOverTheMinimumTimeByTheSpeed) {
    for (double speed : {1.0, 2.0, 0.05}) {
        app.view.camera.fly.reset();
        app.view.camera.view = app.view.camera.bounds;
        app.model.nav.speed = speed;
        press(ToolbarButton::WholeMap);
        ASSERT_TRUE(app.view.camera.fly) << speed;
        EXPECT_NEAR(app.view.camera.fly->duration, 0.28 / std::max(speed, 0.1), 1e-9) << speed;
        EXPECT_EQ(app.view.camera.fly->to, app.view.camera.bounds);
    }
    app.model.nav.smooth = false;
    app.view.camera.fly.reset();
    app.view.camera.view = MapRect{10, 10, 100, 100};
    press(ToolbarButton::WholeMap);
    EXPECT_FALSE(app.view.camera.fly);
    EXPECT_EQ(app.view.camera.view, app.view.camera.bounds);
}

TEST_F(Toolbar, WholeMapEndsATransitionThenAsksForTheRoot) {
    app.show(NodePath{0});
    ASSERT_TRUE(app.view.layer);
    FolderAnim anim;
    anim.other.path = NodePath{};
    anim.from = anim.to = anim.inner = app.view.camera.bounds;
    anim.duration = 1;
    app.view.anim = std::move(anim);
    press(ToolbarButton::WholeMap);
    EXPECT_FALSE(app.view.anim);
    EXPECT_EQ(app.view.requested_focus, NodePath{});
}

TEST_F(Toolbar, ZoomButtonsCallTheViewsNavigation) {
    // Zoom out inside a: up one level through the usual folder change.
    app.show(NodePath{0});
    press(ToolbarButton::ZoomOut);
    EXPECT_EQ(app.view.requested_focus, NodePath{});
    // Zoom to a selection in another folder: the common parent first.
    app.view.requested_focus.reset();
    app.selection = NodePath{2, 0};
    press(ToolbarButton::ZoomToSelection);
    EXPECT_EQ(app.view.requested_focus, NodePath{});
    EXPECT_EQ(app.view.pending_nav, PendingNav(NodePath{2, 0}));
    // Without a tree both do nothing to the map.
    app.view.requested_focus.reset();
    app.view.pending_nav = std::monostate{};
    app.model.tree = nullptr;
    press(ToolbarButton::ZoomOut);
    press(ToolbarButton::ZoomToSelection);
    EXPECT_FALSE(app.view.requested_focus);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(app.view.pending_nav));
}

TEST_F(Toolbar, DockButtonsNeedTheTreemapAndTheStyleSelectorSwitches) {
    app.dock = true;
    app.selection = NodePath{1};
    h.frame();
    EXPECT_TRUE(app.dock_drawn[0].enabled);
    EXPECT_TRUE(app.dock_drawn[1].enabled);
    press(app.dock_drawn[0]);  // b.txt lies in the root shown: framed
    EXPECT_TRUE(app.view.camera.fly);
    // The sunburst in the dock: both disabled.
    press(app.style_drawn[1]);
    EXPECT_TRUE(app.dock_sunburst);
    h.frame();
    EXPECT_FALSE(app.dock_drawn[0].enabled);
    EXPECT_FALSE(app.dock_drawn[1].enabled);
    app.view.camera.fly.reset();
    press(app.dock_drawn[1]);
    EXPECT_FALSE(app.view.camera.fly);
    press(app.style_drawn[0]);
    EXPECT_FALSE(app.dock_sunburst);
    h.frame();
    EXPECT_TRUE(app.dock_drawn[1].enabled);
    app.selection.reset();
    h.frame();
    EXPECT_FALSE(app.dock_drawn[0].enabled);
    // The dock's own flag off disables both.
    app.selection = NodePath{1};
    app.enabled = false;
    h.frame();
    EXPECT_FALSE(app.dock_drawn[0].enabled);
    EXPECT_FALSE(app.dock_drawn[1].enabled);
}

}  // namespace
}  // namespace quill
