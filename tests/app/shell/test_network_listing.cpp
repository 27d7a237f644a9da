// The network listing of the Files workspace: its first listing starts by
// itself once, and of two listings started quickly only the newer counts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "app/app.hpp"
#include "gui/harness.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;
using platform::NetConnection;

// Runs frames until the pending listing is gone (at most about five seconds).
void frames_until_listed(gui::Harness& harness, const App& app) {
    for (int i = 0; i < 500 && app.files.network_listing; ++i) {
        harness.frames(1);
        std::this_thread::sleep_for(10ms);
    }
}

TEST(NetworkListing, TheFirstFilesFrameStartsOneListing) {
    gui::Harness harness;
    auto app = App::create(AppStart{});
    app->switch_workspace(Workspace::Files);
    EXPECT_FALSE(app->files.network_listing_started);
    EXPECT_FALSE(app->files.network_listing);
    harness.set_app(app.get());
    harness.frames(1);
    EXPECT_TRUE(app->files.network_listing_started);
    frames_until_listed(harness, *app);
    ASSERT_FALSE(app->files.network_listing);
    EXPECT_EQ(app->files.network_connections, platform::list_network_connections());
    // An empty list does not start the listing again frame after frame.
    harness.frames(5);
    EXPECT_FALSE(app->files.network_listing);
}

TEST(NetworkListing, OfTwoQuickListingsOnlyTheSecondCounts) {
    gui::Harness harness;
    auto app = App::create(AppStart{});
    app->switch_workspace(Workspace::Files);
    app->files.network_listing_started = true;  // no automatic listing in between

    // The first listing answers only after the second started, and sends
    // before the second does.
    auto release_first = std::make_shared<std::promise<void>>();
    auto first_done = std::make_shared<std::promise<void>>();
    auto first_listed = first_done->get_future().share();
    spawn_network_listing(app->files, [release = release_first->get_future().share(), first_done] {
        release.wait();
        first_done->set_value();
        return std::vector<NetConnection>{{"/mnt/old", "old:/x", false}};
    });
    spawn_network_listing(app->files, [first_listed] {
        first_listed.wait();
        std::this_thread::sleep_for(50ms);  // the first thread's send comes first
        return std::vector<NetConnection>{{"/mnt/new", "new:/y", false}};
    });
    release_first->set_value();

    harness.set_app(app.get());
    frames_until_listed(harness, *app);
    const std::vector<NetConnection> second{{"/mnt/new", "new:/y", false}};
    EXPECT_EQ(app->files.network_connections, second);
    harness.frames(3);
    EXPECT_EQ(app->files.network_connections, second);
}

}  // namespace
}  // namespace quill
