// The Files workspace's frames keep the focused tab's listing: a folder is
// read on its thread and arranged while the window runs frames, headless.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/app.hpp"
#include "app/files/listing_support.hpp"
#include "gui/harness.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;

TEST(FilesFrames, TheFocusedTabIsReadAndArrangedWhileFramesRun) {
    testing::TempFolder dir;
    testing::write_file(dir.path() / "shot10.exr", 1);
    testing::write_file(dir.path() / "shot2.exr", 1);
    std::filesystem::create_directory(dir.path() / "zeta");
    gui::Harness harness;
    auto app = App::create(AppStart{});
    app->switch_workspace(Workspace::Files);
    app->files.network_listing_started = true;
    app->files.go_to(Location::folder(dir.str()));
    harness.set_app(app.get());
    const Tab& tab = app->files.tab();
    for (int i = 0; i < 500 && !(tab.reader && tab.reader->done && tab.order.size() == 3); ++i) {
        harness.frames(1);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(tab.reader);
    ASSERT_EQ(tab.order.size(), 3u);
    std::vector<std::string> names;
    for (auto i : tab.order) names.push_back(tab.reader->entries()[i].name);
    EXPECT_EQ(names, (std::vector<std::string>{"zeta", "shot2.exr", "shot10.exr"}));
    EXPECT_EQ(app->files.prefs.recent.front(), dir.str());
}

}  // namespace
}  // namespace quill
