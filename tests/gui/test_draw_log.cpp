// The log of drawn controls: the harness's holds the controls of the last
// frame only, each with its source, text and rectangle, and a toolkit
// context without a log of its own notes nothing, even while a harness with
// one is alive.
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>

#include "gui/harness.hpp"

namespace quill::gui {
namespace {

struct Drawer final : Application {
    std::function<void()> draw;
    void update(Frame&) override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::Begin("drawer");
        draw();
        ImGui::End();
    }
    void save(SettingsStore&) override {}
};

TEST(DrawLog, TheHarnessKeepsTheLastFramesControlsWithTheirPlaces) {
    Harness h;
    Drawer app;
    int buttons = 3;
    ImVec2 last_min, last_max;
    app.draw = [&] {
        for (int i = 0; i < buttons; ++i) {
            const std::string name = "b" + std::to_string(i);
            ImGui::Button(name.c_str());
            if (DrawnControl* c = note_last_item(i == 0 ? DrawSource::Toolbar : DrawSource::Tabs, name))
                c->enabled = i != 1;
            last_min = ImGui::GetItemRectMin();
            last_max = ImGui::GetItemRectMax();
        }
    };
    h.set_app(&app);
    h.frame();
    EXPECT_EQ(h.draw_log().all().size(), 3u);
    buttons = 2;
    h.frame();
    ASSERT_EQ(h.draw_log().all().size(), 2u);  // nothing left of the frame before
    const DrawnControl* first = h.draw_log().find(DrawSource::Toolbar, "b0");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->enabled);
    EXPECT_FALSE(h.draw_log().find(DrawSource::Tabs, "b0"));  // found only under its own source
    const auto tabs = h.draw_log().from(DrawSource::Tabs);
    ASSERT_EQ(tabs.size(), 1u);
    EXPECT_EQ(tabs[0].text, "b1");
    EXPECT_FALSE(tabs[0].enabled);
    EXPECT_EQ(tabs[0].rect, (Rect{last_min.x, last_min.y, last_max.x, last_max.y}));
}

TEST(DrawLog, AContextWithoutALogNotesNothing) {
    Harness h;  // its own context has a log attached
    ImGuiContext* bare = ImGui::CreateContext();
    ImGui::SetCurrentContext(bare);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(400, 300);
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    ImGui::NewFrame();
    ImGui::Button("x");
    EXPECT_EQ(attached_draw_log(), nullptr);
    EXPECT_EQ(note_last_item(DrawSource::Toolbar, "x"), nullptr);
    ImGui::EndFrame();
    ImGui::DestroyContext(bare);
    ImGui::SetCurrentContext(h.context());
    EXPECT_NE(attached_draw_log(), nullptr);
    h.frame();
    EXPECT_TRUE(h.draw_log().all().empty());
}

}  // namespace
}  // namespace quill::gui
