// The one-minute listing cache over real connections to the test backend,
// with the cache's clock in the test's hands, and the connection log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/utf8.hpp"
#include "fsys/remote/mod/listing_cache.hpp"
#include "support/fake_remote_fs.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeServer;
using testing::TempFolder;

// The cache, its clock and the connection table belong to the whole process, while the served
// folder and the fake server belong to one test. SetUp therefore hooks this fixture in and empties
// the cache, and TearDown undoes both. Tests then read two numbers: how many listings the cache
// holds, and how often the backend was really asked.
class ListingCache : public ::testing::Test {
protected:
    void SetUp() override {
        // "/a" holds just "b", and "/x", "/other" and "/a/b/c" are empty; the entry counts below
        // rest on this.
        for (const char* d : {"a", "a/b", "a/b/c", "x", "other"}) fs::create_directories(root.path() / d);
        server.install(RemoteKind::Sftp);
        // The lambda reads the fixture's own now on each call, so adding to now ages stored
        // listings without any sleeping.
        set_listing_cache_clock([this] { return now; });
        clear_listing_cache();
    }
    void TearDown() override {
        // The clock holds a pointer to this fixture, so it must be taken out before the fixture is
        // destroyed.
        set_listing_cache_clock(nullptr);
        set_connector(RemoteKind::Sftp, nullptr);
        clear_listing_cache();
    }
    // Each test its own server names: the connection table outlives tests.
    ServerPath at(const std::string& user, const std::string& host = "") {
        return ServerPath{user, host.empty() ? testing::test_host() : host + "-" + testing::test_host(), 22, RemoteKind::Sftp, "/"};
    }
    // Counts on the newest connection only, and gives 0 before the first one exists. Tests with
    // several servers look into server.connections instead.
    int lists() { return server.last() ? server.last()->calls("list") : 0; }

    // Must stay declared before server, whose initializer reads root.str(); members are built in
    // this order.
    TempFolder root;
    FakeServer server{root.str()};
    std::chrono::steady_clock::time_point now{1000s};
};

// The minute's end is exclusive: at 59 s the listing still comes from memory, and at exactly 60 s
// the server is asked again, so the list count goes from 1 to 2.
TEST_F(ListingCache, AFolderReadAgainWithinAMinuteComesFromMemory) {
    const ServerPath s = at("u");
    ASSERT_TRUE(cached_list(s, "/a"));
    now += 59s;
    ASSERT_TRUE(cached_list(s, "/a"));
    EXPECT_EQ(lists(), 1);
    now += 1s;  // 60 s after it was stored
    auto again = cached_list(s, "/a");
    ASSERT_TRUE(again);
    EXPECT_EQ(lists(), 2);
    EXPECT_EQ(again->size(), 1u);
    EXPECT_EQ((*again)[0].name, "b");
}

// Age alone removes nothing from the count. Storing "/x" for a different server drops the stale
// "/a", which leaves one listing where two would show that stale ones stay.
TEST_F(ListingCache, AStaleListingGoesWhenAnyListingIsStored) {
    ASSERT_TRUE(cached_list(at("u"), "/a"));
    now += 60s;
    EXPECT_EQ(cached_listing_count(), 1u);  // stale, but still held
    ASSERT_TRUE(cached_list(at("v", "another-host"), "/x"));
    EXPECT_EQ(cached_listing_count(), 1u);
}

// A listing that was being read while its folder changed may lack the change. The caller still
// gets it, but it isn't stored, so the next call asks the server again.
TEST_F(ListingCache, AnUploadDuringARunningListingKeepsItOut) {
    const ServerPath s = at("u");
    // Connecting first makes server.last() exist, so the hook is in place before the first listing
    // runs.
    ASSERT_TRUE(connection_for(s));
    auto backend = server.last();
    bool uploaded = false;
    backend->during_list = [&] {
        // The hook runs on later listings too. The flag lets only the first one upload; otherwise
        // the second listing would be kept out of the cache as well.
        if (std::exchange(uploaded, true)) return;
        auto conn = connection_for(s);
        struct Source final : ByteSource {
            // Returning 0 means the end of the data, so the upload makes an empty file.
            RemoteResult<std::size_t> read(std::span<std::byte>) override { return std::size_t{0}; }
        } source;
        ASSERT_TRUE((*conn)->upload("/a/new.txt", source, 0, [](std::uint64_t) { return true; }));
    };
    ASSERT_TRUE(cached_list(s, "/a"));
    EXPECT_EQ(cached_listing_count(), 0u);
    auto fresh = cached_list(s, "/a");
    ASSERT_TRUE(fresh);
    // "b" and the uploaded "new.txt".
    EXPECT_EQ(fresh->size(), 2u);
    EXPECT_EQ(cached_listing_count(), 1u);
}

// An upload's two steps pass through to the connection (whose own forms
// save round trips) and forget the folder's listing like any change.
TEST_F(ListingCache, AnUploadsOpeningAndSettlingReachTheConnectionAndForgetTheFolder) {
    const ServerPath s = at("u");
    ASSERT_TRUE(cached_list(s, "/a"));
    auto conn = connection_for(s);
    ASSERT_TRUE(conn);
    auto opening = (*conn)->open_for_upload("/a/f.txt", "/a/.f.txt.vornik-part");
    // The file doesn't exist yet, so the destination part of the answer carries NotFound. The
    // listing is forgotten all the same.
    ASSERT_FALSE(opening.destination);
    EXPECT_EQ(opening.destination.error().kind, RemoteErrorKind::NotFound);
    EXPECT_EQ(server.last()->calls("open_for_upload"), 1);
    EXPECT_EQ(cached_listing_count(), 0u);

    // Fills the cache again, so that the 0 after the second step is that step's own doing.
    ASSERT_TRUE(cached_list(s, "/a"));
    struct Source final : ByteSource {
        std::string bytes = "hello";
        // Hands out what fits and drops it from the front, so a small buffer gets the text in
        // pieces. Once bytes is empty, n is 0, which ends the data.
        RemoteResult<std::size_t> read(std::span<std::byte> out) override {
            const std::size_t n = std::min(out.size(), bytes.size());
            std::memcpy(out.data(), bytes.data(), n);
            bytes.erase(0, n);
            return n;
        }
    } source;
    auto arrived = (*conn)->upload_and_settle("/a/f.txt", 0, source, 5, [](std::uint64_t) { return true; }, 0640u,
                                              1'000'000, nullptr);
    ASSERT_TRUE(arrived) << arrived.error().text;
    EXPECT_EQ(arrived->size, 5u);
    EXPECT_EQ(arrived->permissions, 0640u);
    EXPECT_EQ(arrived->modified, 1'000'000);
    EXPECT_EQ(server.last()->calls("upload_and_settle"), 1);
    EXPECT_EQ(cached_listing_count(), 0u);
}

// Listings are kept apart by user and port as well as by path: "/a" is stored three times here, so
// six folders of one server and two more make 8.
TEST_F(ListingCache, ChangesForgetTheirFolderTheItemAndEverythingBelow) {
    const ServerPath s = at("u");
    const ServerPath other_user = at("w");
    const ServerPath other_port{"u", testing::test_host(), 2222, RemoteKind::Sftp, "/"};
    for (const char* f : {"/", "/a", "/a/b", "/a/b/c", "/x", "/other"}) ASSERT_TRUE(cached_list(s, f));
    ASSERT_TRUE(cached_list(other_user, "/a"));
    ASSERT_TRUE(cached_list(other_port, "/a"));
    EXPECT_EQ(cached_listing_count(), 8u);

    auto conn = connection_for(s);
    ASSERT_TRUE(conn);
    ASSERT_TRUE((*conn)->rename("/a/b", "/x/b"));
    // Gone: "/a" (old parent), "/a/b" and "/a/b/c" (old subtree), "/x" (new parent).
    EXPECT_EQ(cached_listing_count(), 4u);
    // Connections are numbered in the order they were made: 0 is s, 1 the other user and 2 the
    // other port. An unchanged count shows that "/" and "/other" were answered from memory.
    const int before = server.connections[0]->calls("list");
    ASSERT_TRUE(cached_list(s, "/"));
    ASSERT_TRUE(cached_list(s, "/other"));
    EXPECT_EQ(server.connections[0]->calls("list"), before);

    // A change at the root drops every listing of that server and user only.
    ASSERT_TRUE((*conn)->set_modified("/", 5));
    // Of the four left, "/" and "/other" go; the two "/a" listings of the other user and the other
    // port stay.
    EXPECT_EQ(cached_listing_count(), 2u);
    const int others = server.connections[1]->calls("list") + server.connections[2]->calls("list");
    ASSERT_TRUE(cached_list(other_user, "/a"));
    ASSERT_TRUE(cached_list(other_port, "/a"));
    EXPECT_EQ(server.connections[1]->calls("list") + server.connections[2]->calls("list"), others);
}

// An error doesn't prove that the server changed nothing, so the parent's listing is dropped on
// failure too.
TEST_F(ListingCache, FailedChangesForgetToo) {
    const ServerPath s = at("u");
    ASSERT_TRUE(cached_list(s, "/a"));
    auto conn = connection_for(s);
    EXPECT_FALSE((*conn)->remove_folder("/a/missing"));
    EXPECT_EQ(cached_listing_count(), 0u);
}

// The clock stands still here, so no listing is stale and only the limit of 32 can push one out.
// Which one goes is left open.
TEST_F(ListingCache, TheThirtyThirdListingEvictsOne) {
    for (int i = 0; i < 33; ++i) fs::create_directories(root.path() / ("f" + std::to_string(i)));
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(cached_list(at("u"), "/f" + std::to_string(i)));
    EXPECT_EQ(cached_listing_count(), 32u);
    ASSERT_TRUE(cached_list(at("u"), "/f32"));
    EXPECT_EQ(cached_listing_count(), 32u);
}

TEST_F(ListingCache, TheEntryBoundEvictsUntilTheTotalFits) {
    const ServerPath s = at("u");
    ASSERT_TRUE(connection_for(s));
    auto backend = server.last();
    // The backend adds these to whatever the real folder holds, so "/a" gives 200,000 and its own
    // "b".
    backend->extra_entries.assign(200'000, RemoteEntry{"n", {}});
    ASSERT_TRUE(cached_list(s, "/a"));  // 200,001 entries
    backend->extra_entries.resize(199'998);
    ASSERT_TRUE(cached_list(s, "/x"));  // 199,998: 399,999 in all
    EXPECT_EQ(cached_listing_count(), 2u);
    EXPECT_EQ(cached_entry_count(), 399'999u);
    backend->extra_entries.resize(1);
    ASSERT_TRUE(cached_list(s, "/other"));  // 1 more: 400,000 fits
    EXPECT_EQ(cached_listing_count(), 3u);
    backend->extra_entries.resize(1);
    ASSERT_TRUE(cached_list(s, "/a/b/c"));  // the 400,001st entry
    // Any one of the four listings holds at least one entry, so dropping a single one brings
    // 400,001 back within the limit, and three remain.
    EXPECT_LE(cached_entry_count(), kCachedEntryLimit);
    EXPECT_EQ(cached_listing_count(), 3u);
    // A single listing above the bound is not kept at all.
    backend->extra_entries.assign(400'001, RemoteEntry{"n", {}});
    // The call itself still succeeds: the bound governs what is stored, not what the caller gets.
    ASSERT_TRUE(cached_list(s, "/a/b"));
    EXPECT_LE(cached_entry_count(), kCachedEntryLimit);
}

// Both calls reach the server; a failure leaves nothing behind that could answer the second one.
TEST_F(ListingCache, AFailedListingIsNotCached) {
    const ServerPath s = at("u");
    EXPECT_FALSE(cached_list(s, "/nowhere"));
    EXPECT_FALSE(cached_list(s, "/nowhere"));
    EXPECT_EQ(lists(), 2);
    EXPECT_EQ(cached_listing_count(), 0u);
}

TEST_F(ListingCache, ForgettingAServersListingsLeavesOthers) {
    ASSERT_TRUE(cached_list(at("u"), "/a"));
    ASSERT_TRUE(cached_list(at("u", "elsewhere"), "/a"));
    // Only the server part of the address counts: "/anything" was never listed, yet the listing of
    // "/a" goes. A local path, as below, forgets nothing.
    forget_server_listings("sftp://u@" + testing::test_host() + "/anything");
    EXPECT_EQ(cached_listing_count(), 1u);
    forget_server_listings("/local/path");
    EXPECT_EQ(cached_listing_count(), 1u);
}

TEST(ConnectionLog, KeepsTheLast500LinesPerServer) {
    const ServerPath a{"u", "log-a", 22, RemoteKind::Sftp, "/"};
    const ServerPath b{"u", "log-b", 22, RemoteKind::Sftp, "/"};
    for (int i = 0; i < 501; ++i) log_connection_event(a, i % 2, "line " + std::to_string(i));
    log_connection_event(b, 1, "b's own");
    const auto lines = connection_log_lines("sftp://u@log-a");
    ASSERT_EQ(lines.size(), 500u);
    EXPECT_EQ(lines.front().text, "line 1");
    EXPECT_EQ(lines.back().text, "line 500");
    EXPECT_EQ(lines.back().kind, 0);
    ASSERT_EQ(connection_log_lines("sftp://u@log-b").size(), 1u);
    // A server without any log gives an empty list, not an error.
    EXPECT_TRUE(connection_log_lines("sftp://nobody@nowhere").empty());
}

TEST(ConnectionLog, TheRoundTripIsTheSmallestOfTheLastFive) {
    const ServerPath a{"u", "trip", 22, RemoteKind::Sftp, "/"};
    EXPECT_FALSE(best_round_trip("sftp://u@trip"));
    // The fastest sample comes first and is pushed out by the five after it. If six were kept, the
    // answer would be 1 ms instead of 5 ms.
    record_round_trip(a, 1ms);
    for (auto d : {9ms, 8ms, 7ms, 6ms, 5ms}) record_round_trip(a, d);
    EXPECT_EQ(best_round_trip("sftp://u@trip"), std::chrono::nanoseconds(5ms));
}

}  // namespace
}  // namespace quill
