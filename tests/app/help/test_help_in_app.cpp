// The help window inside the program: "Use in Custom filter" on a page
// fills and applies the Storage Analysis Custom filter.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app.hpp"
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

}  // namespace
}  // namespace quill
