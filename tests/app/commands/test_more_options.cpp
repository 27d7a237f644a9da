// "Show More Options" drawn by the real application through the headless
// harness over fixture desktop entries: the applications for the item's
// type with the default first, a chosen one starting with the item, and
// "Rename"; a vanished item refused before any menu shows.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app.hpp"
#include "app/commands/more_options.hpp"
#include "gui/harness.hpp"
#include "gui/shell.hpp"
#include "support/desktop_entries.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;

// Sits between the harness and the real App. Each frame lets the App draw first, then the popup
// while a menu is held, so a test acts by setting `menu`, running frames and reading `result`.
struct MenuHost final : gui::Application {
    App* app = nullptr;
    std::optional<MoreOptionsMenu> menu;
    std::optional<ShellMenuResult> result;
    void update(gui::Frame& frame) override {
        app->update(frame);
        if (menu)
            if (auto r = more_options_popup(*menu)) {
                // An outcome ends the menu: it is kept for the test, and the menu is dropped so
                // that later frames don't draw the popup again.
                result = std::move(r);
                menu.reset();
            }
    }
    void save(SettingsStore&) override {}
};

class MoreOptions : public ::testing::Test {
protected:
    void SetUp() override {
        fixture_ = &testing::desktop_fixture();
        ::setenv("APPDATA", (fixture_->temp.path() / "appdata").c_str(), 1);
        app_ = App::create(AppStart{});
        app_->admin.prompt_pending = false;
        host_.app = app_.get();
        h_.set_app(&host_);
        h_.frame();
    }
    // Hands the menu to the host and runs two frames with it. A failed ASSERT leaves this helper
    // only, not the test that called it.
    void open(const std::string& item, bool extended = false) {
        auto menu = make_more_options({item}, extended);
        ASSERT_TRUE(menu) << menu.error().message;
        host_.menu = std::move(*menu);
        h_.move_mouse(200, 200);
        frame();
        frame();
    }
    void frame() { h_.frame(); }
    // Texts in the order of the draw log, which is why the tests can check the first and last
    // entry.
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (const auto& d : h_.draw_log().from(gui::DrawSource::MoreOptions)) out.push_back(d.text);
        return out;
    }
    // Clicks the middle of the first entry with this exact text (edges 10 and 30 give 20), then
    // runs a frame so the host can take the result.
    void click(std::string_view name) {
        for (const auto& d : h_.draw_log().from(gui::DrawSource::MoreOptions))
            if (d.text == name) {
                h_.click((d.rect.min_x + d.rect.max_x) / 2, (d.rect.min_y + d.rect.max_y) / 2);
                frame();
                return;
            }
        ADD_FAILURE() << "no entry " << name;
    }

    testing::DesktopFixture* fixture_ = nullptr;
    // Declared before h_, which keeps its address, so the harness is destroyed first.
    MenuHost host_;
    gui::Harness h_;
    std::unique_ptr<App> app_;
};

TEST_F(MoreOptions, TheDefaultComesFirstAndStartsWithTheItem) {
    // A quote, spaces, a dollar sign and double quotes: characters a shell would change if the
    // path weren't quoted properly.
    const auto item = fixture_->temp.path() / "it's $HOME \"x\".txt";
    testing::write_text(item, "text");
    // An old record would end the wait below at once.
    std::filesystem::remove(fixture_->record);
    open(item.string());
    auto names = entries();
    ASSERT_GE(names.size(), 3u);
    EXPECT_EQ(names.front(), "Chosen Editor");
    EXPECT_EQ(names.back(), "Rename");
    click("Chosen Editor");
    ASSERT_TRUE(host_.result);
    EXPECT_EQ(host_.result->kind, ShellMenuResult::Kind::Ran);
    // The editor may write its record after the click has returned; the wait gives up after 500
    // times 10 ms, 5 seconds.
    for (int i = 0; i < 500 && !std::filesystem::exists(fixture_->record); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(testing::read_text(fixture_->record), item.string() + "\n");
}

TEST_F(MoreOptions, ShiftAddsTextEntriesForCSourceAndRenameGivesRename) {
    const auto item = fixture_->temp.path() / "main.c";
    testing::write_text(item, "int x;\n");
    open(item.string());
    auto plain = entries();
    EXPECT_EQ(std::find(plain.begin(), plain.end(), "First Editor"), plain.end());
    EXPECT_EQ(plain.back(), "Rename");
    // Closes the plain menu without a choice, and a frame runs without it before the extended one
    // opens.
    host_.menu.reset();
    frame();
    open(item.string(), true);
    auto names = entries();
    EXPECT_NE(std::find(names.begin(), names.end(), "First Editor"), names.end());
    click("Rename");
    ASSERT_TRUE(host_.result);
    EXPECT_EQ(host_.result->kind, ShellMenuResult::Kind::Rename);
}

TEST_F(MoreOptions, AVanishedItemIsRefused) {
    auto menu = make_more_options({(fixture_->temp.path() / "gone").string()}, false);
    ASSERT_FALSE(menu);
    EXPECT_TRUE(menu.error().message.starts_with("Couldn't show the menu ("));
}

}  // namespace
}  // namespace quill
