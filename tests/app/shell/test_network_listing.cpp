// The network listing of the Files workspace: its first listing starts by
// itself once, and of two listings started quickly only the newer counts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "app/app.hpp"
#include "app/frames_until.hpp"
#include "gui/harness.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;
using platform::NetConnection;

// Runs frames until the pending listing is gone; false after five seconds.
bool frames_until_listed(gui::Harness& harness, const App& app) {
    return testing::frames_until([&] { harness.frames(1); }, [&] { return !app.files.network_listing; }, 5s);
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
    EXPECT_TRUE(frames_until_listed(harness, *app));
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
    // before the second does: its lister goes, and with it the last hold on
    // `first_sent`, only once its thread has sent.
    auto release_first = std::make_shared<std::promise<void>>();
    auto sent = std::make_shared<std::promise<void>>();
    auto first_sent = sent->get_future().share();
    std::shared_ptr<void> held_until_sent(nullptr, [sent](void*) { sent->set_value(); });
    spawn_network_listing(app->files, [release = release_first->get_future().share(), held_until_sent] {
        release.wait();
        return std::vector<NetConnection>{{"/mnt/old", "old:/x", false}};
    });
    held_until_sent.reset();
    spawn_network_listing(app->files, [first_sent] {
        first_sent.wait();
        return std::vector<NetConnection>{{"/mnt/new", "new:/y", false}};
    });
    release_first->set_value();

    harness.set_app(app.get());
    EXPECT_TRUE(frames_until_listed(harness, *app));
    const std::vector<NetConnection> second{{"/mnt/new", "new:/y", false}};
    EXPECT_EQ(app->files.network_connections, second);
    harness.frames(3);
    EXPECT_EQ(app->files.network_connections, second);
}

}  // namespace
}  // namespace quill
