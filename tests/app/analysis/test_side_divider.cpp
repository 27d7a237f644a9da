// The side panel's divider of Storage Analysis dragged through the whole
// application's frames in a small window: every size the pointer reaches
// keeps the panels and the divider usable.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.hpp"
#include "app/analysis/lifecycle.hpp"
#include "app/frames_until.hpp"
#include "gui/harness.hpp"
#include "scan/synthetic.hpp"

namespace quill {
namespace {

struct SideDivider : ::testing::Test {
    gui::Harness harness{700, 450};
    std::unique_ptr<App> app = App::create(AppStart{});

    void SetUp() override {
        app->admin.prompt_pending = false;
        app->switch_workspace(Workspace::Analysis);
        harness.set_app(app.get());
        install_analysis(*app, Analysis{.root_path = "/x", .tree = std::make_shared<const ScanNode>(synthetic_tree(200))});
        harness.frames(3);
    }
    // The rectangle of a window of the last frame.
    std::optional<Rect> window_rect(const char* name) {
        ImGui::SetCurrentContext(harness.context());
        const ImGuiWindow* w = ImGui::FindWindowByName(name);
        if (!w || !w->WasActive) return std::nullopt;
        return Rect{w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y};
    }
    // Where the divider's drag band is now.
    float divider_x() {
        auto r = window_rect("##grip-exts");
        return r ? (r->min_x + r->max_x) / 2 : -1.0f;
    }
};

TEST_F(SideDivider, DraggingToEitherEdgeKeepsEveryPanelAndTheDividerInTheWindow) {
    const float y = 300;
    // The sequence that once ended the program: far right, far left, a drag
    // inside the side panel, then the divider to the right edge.
    auto drag_divider_to = [&](float to) {
        const float x = divider_x();
        ASSERT_GT(x, 0.0f);
        harness.drag(x, y, to, y);
        harness.frames(2);
    };
    drag_divider_to(600);
    drag_divider_to(5);
    const auto side = window_rect("##panel-exts");
    ASSERT_TRUE(side);
    harness.drag(side->min_x + 40, y, side->min_x + 80, y + 20);
    harness.frames(2);
    drag_divider_to(699);
    // A pressed pointer is followed past the window's edges.
    drag_divider_to(-30);
    drag_divider_to(730);
    drag_divider_to(-30);
    // Every panel keeps some room and the divider stays inside the window,
    // where the pointer can take it again.
    for (const char* name : {"##panel-exts", "##panel-map", "##panel-tree", "##panel-filters"}) {
        const auto r = window_rect(name);
        ASSERT_TRUE(r) << name;
        EXPECT_GE(r->width(), 40.0f) << name;
        EXPECT_GE(r->min_x, 0.0f) << name;
        EXPECT_LE(r->max_x, 700.0f) << name;
    }
    const float x = divider_x();
    EXPECT_GT(x, 0.0f);
    EXPECT_LT(x, 700.0f);
}

}  // namespace
}  // namespace quill
