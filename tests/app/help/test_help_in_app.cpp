// The help window inside the program: "Use in Custom filter" on a page
// fills and applies the Storage Analysis Custom filter; a search result
// clicked is shown at its match with no further input.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app.hpp"
#include "app/help/window.hpp"
#include "gui/harness.hpp"
#include "support/temp_folder.hpp"

namespace quill {
std::span<const BookFile> fixture_pages();
std::span<const BookFile> fixture_pictures();

namespace {

TEST(HelpInApp, UseInCustomFilterAppliesTheTrimmedPattern) {
    testing::TempFolder appdata{"quill-help-in-app"};
    ::setenv("APPDATA", appdata.str().c_str(), 1);
    auto app = App::create(AppStart{});
    app->admin.prompt_pending = false;
    app->help.load_book = [] { return build_help_book(fixture_pages(), fixture_pictures()); };
    gui::Harness h;
    h.set_app(app.get());
    h.frames(2);
    help_open_page(app->help, "guide/showcase.md");
    h.frames(3);
    const DrawnPiece* use = nullptr;
    for (const DrawnPiece& d : app->help.last_drawn)
        if (d.text == "Use in Custom filter") use = &d;
    ASSERT_TRUE(use);
    const Rect r = use->rect;
    h.click((r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2);
    h.frame();
    EXPECT_EQ(app->analysis.custom.text, "*.exr, !*_tmp*");
}

// The program sleeps until an input arrives unless a frame asks for the
// next: after the click on a result, the frames the program asks for (and
// the one after the input) show the page scrolled to the match, with no
// further input. Over the real manual.
TEST(HelpInApp, ASearchResultIsShownAtItsMatchWithoutAnotherInput) {
    testing::TempFolder appdata{"quill-help-in-app"};
    ::setenv("APPDATA", appdata.str().c_str(), 1);
    auto app = App::create(AppStart{});
    app->admin.prompt_pending = false;
    gui::Harness h;
    h.set_app(app.get());
    h.move_mouse(640, 400);
    const auto follow_requests = [&] {
        for (int i = 0; i < 10 && h.repaint_requests() > 0; ++i) {
            h.clear_repaints();
            h.frame();
        }
    };
    help_open_page(app->help, "index.md");
    h.frames(4);
    app->help.search = "Connection refused";
    h.frames(4);
    // Settled: nothing more is asked for.
    h.clear_repaints();
    h.frame();
    ASSERT_EQ(h.repaint_requests(), 0);
    const DrawnPiece* row = nullptr;
    for (const DrawnPiece& d : app->help.last_side)
        if (d.text == "troubleshooting/index.md") row = &d;
    ASSERT_TRUE(row);
    const Rect r = row->rect;
    h.click((r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2);  // ends with the frame of the release
    follow_requests();
    EXPECT_EQ(app->help.current, (HelpLoc{"troubleshooting/index.md", "connecting-and-staying-connected"}));
    const Rect* heading = nullptr;
    for (const auto& [anchor, rect] : app->help.last_headings)
        if (anchor == "connecting-and-staying-connected") heading = &rect;
    ASSERT_TRUE(heading);
    EXPECT_NEAR(heading->min_y, app->help.last_page_view.min_y, 20.0f);
    // And then it sleeps again.
    h.clear_repaints();
    h.frame();
    EXPECT_EQ(h.repaint_requests(), 0);
}

}  // namespace
}  // namespace quill
