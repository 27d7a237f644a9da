// The Help menu of the toolbar, clicked in the real application through the
// headless harness: its entries in order, a page entry opening its page and
// closing the menu, About shown without moving the help window's page.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/app.hpp"
#include "app/shell/toolbar.hpp"
#include "gui/harness.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

class HelpMenu : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("APPDATA", appdata_.str().c_str(), 1);
        app_ = App::create(AppStart{});
        app_->admin.prompt_pending = false;
        h_.set_app(app_.get());
        h_.frames(2);
    }
    // One frame; keeps the toolbar controls it drew.
    void frame() {
        h_.frame();
        controls_ = h_.draw_log().from(gui::DrawSource::Toolbar);
    }
    const gui::DrawnControl* find(std::string_view name) const {
        for (const auto& c : controls_)
            if (c.text == name) return &c;
        return nullptr;
    }
    void click(std::string_view name) {
        const gui::DrawnControl* c = find(name);
        ASSERT_TRUE(c) << name;
        const Rect r = c->rect;
        h_.click((r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2);
        frame();
        frame();
    }
    // Opens the menu and gives the names of its entries as drawn.
    std::vector<std::string> open_menu() {
        frame();
        click("\u2753 Help");
        std::vector<std::string> names;
        for (const auto& c : controls_)
            if (c.text != "\u2753 Help" && c.text != "\u2699 Settings" && c.rect.min_y > find("\u2753 Help")->rect.min_y)
                names.push_back(c.text);
        return names;
    }
    bool menu_open() {
        ImGui::SetCurrentContext(h_.context());
        return ImGui::GetCurrentContext()->OpenPopupStack.Size > 0;
    }

    testing::TempFolder appdata_{"quill-help-menu"};
    gui::Harness h_;
    std::unique_ptr<App> app_;
    std::vector<gui::DrawnControl> controls_;
};

TEST_F(HelpMenu, SevenPagesThenAboutInOrder) {
    EXPECT_EQ(open_menu(), (std::vector<std::string>{"Help Centre", "Getting Started", "Keyboard Shortcuts",
                                                     "Mouse Controls", "Search and Filter Examples", "Troubleshooting",
                                                     "What's New", "About Quillaton"}));
}

TEST_F(HelpMenu, WhatsNewOpensItsPageAndClosesTheMenu) {
    open_menu();
    ASSERT_TRUE(menu_open());
    click("What's New");
    EXPECT_TRUE(app_->help.open);
    EXPECT_EQ(app_->help.last_request, "about/whats-new.md");
    EXPECT_FALSE(menu_open());
}

TEST_F(HelpMenu, AboutShowsAboutAndLeavesThePage) {
    open_menu();
    click("Getting Started");
    open_menu();
    click("About Quillaton");
    EXPECT_TRUE(app_->help.about_open);
    EXPECT_EQ(app_->help.last_request, "getting-started/quick-start.md");
    EXPECT_FALSE(menu_open());
    ImGuiWindow* about = ImGui::FindWindowByName("About Quillaton");
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->Active);
}

// The program sleeps until an input arrives unless a frame asks for the
// next: About, chosen after the help window was drawn, comes in the frames
// the program asks for, with no further input; so does its closing.
TEST_F(HelpMenu, AboutIsShownAndClosedWithoutAnotherInput) {
    const auto follow_requests = [&] {
        for (int i = 0; i < 10 && h_.repaint_requests() > 0; ++i) {
            h_.clear_repaints();
            frame();
        }
    };
    const auto about_drawn = [&] {
        ImGui::SetCurrentContext(h_.context());
        const ImGuiWindow* about = ImGui::FindWindowByName("About Quillaton");
        return about && about->LastFrameActive == ImGui::GetFrameCount();
    };
    open_menu();
    for (int i = 0; i < 4; ++i) frame();
    const gui::DrawnControl* entry = find("About Quillaton");
    ASSERT_TRUE(entry);
    const Rect r = entry->rect;
    h_.clear_repaints();
    h_.click((r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2);  // ends with the frame of the release
    follow_requests();
    ASSERT_TRUE(app_->help.about_open);
    EXPECT_TRUE(about_drawn());
    // Closed by its title bar's button: gone in the frames asked for.
    for (int i = 0; i < 4; ++i) frame();
    h_.clear_repaints();
    frame();
    ASSERT_EQ(h_.repaint_requests(), 0);
    ImGuiWindow* about = ImGui::FindWindowByName("About Quillaton");
    const ImRect bar = about->TitleBarRect();
    const ImGuiStyle& style = ImGui::GetStyle();
    h_.click(bar.Max.x - style.FramePadding.x - ImGui::GetFontSize() / 2, (bar.Min.y + bar.Max.y) / 2);
    follow_requests();
    EXPECT_FALSE(app_->help.about_open);
    EXPECT_FALSE(about_drawn());
}

}  // namespace
}  // namespace quill
