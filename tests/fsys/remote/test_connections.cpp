// The connection table over the test backend: one connection per server
// and lane, replaced when it dies, the question before connecting without
// encryption, and a table that never makes the interface wait.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "fsys/remote/mod/listing_cache.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "support/fake_remote_fs.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeServer;
using testing::TempFolder;

// Runs the connection table against a fake server whose connectors the fixture installs for the
// five kinds. A test builds an address with make and asks connection_for for it, which may
// question the user through the prompt handler before it reaches the connector. The tests then
// compare the number of connects, the questions asked and the log lines, the last counted here by
// how they start. Connectors, handler and hooks are set for the whole process, so they have to be
// taken out again before the objects they refer to are gone.
std::size_t count_lines(const std::string& root, std::string_view start) {
    std::size_t n = 0;
    for (const LogLine& l : connection_log_lines(root)) n += l.text.starts_with(start);
    return n;
}

class Connections : public ::testing::Test {
protected:
    void SetUp() override {
        for (RemoteKind k : {RemoteKind::Sftp, RemoteKind::Ftp, RemoteKind::Ftps, RemoteKind::Dav, RemoteKind::Davs})
            server.install(k);
        // The handler records into this fixture and reads answer at the time of the question, so a
        // test can change the reply at any point before it connects.
        set_prompt_handler(std::make_shared<PromptHandler>([this](const RemoteQuestion& q) {
            questions.push_back(q);
            return answer;
        }));
    }
    // Both the handler and the connectors are removed here because the handler holds a pointer to
    // this fixture, which is destroyed right after.
    void TearDown() override {
        set_prompt_handler(nullptr);
        for (RemoteKind k : {RemoteKind::Sftp, RemoteKind::Ftp, RemoteKind::Ftps, RemoteKind::Dav, RemoteKind::Davs})
            set_connector(k, nullptr);
    }
    // The host suffix makes a second server that the table must keep apart from the first. The
    // address names no port, so each kind gets its default.
    ServerPath make(RemoteKind kind, const std::string& host_suffix = "") const {
        return *parse_server_path(fmt::format("{}://u@{}{}/", scheme_word(kind), testing::test_host(), host_suffix));
    }

    TempFolder root;
    // Must stay below root: members are set up in the order they are declared, and this one reads
    // root's path.
    FakeServer server{root.str()};
    std::vector<RemoteQuestion> questions;
    RemoteAnswer answer{RemoteAnswer::Yes{true}};
};

// Lanes 0, 1, 2, 0, 1 need three connects; entries 3 and 4 get back the connections of entries 0
// and 1. Keeping the pointers in got means that equal addresses really are the same object, not a
// reused piece of memory.
TEST_F(Connections, EachLaneHasItsOwnConnectionAndALaneSharesOne) {
    const ServerPath s = make(RemoteKind::Sftp);
    std::vector<std::shared_ptr<RemoteFs>> got;
    for (std::uint8_t lane : {0, 1, 2, 0, 1}) {
        // The scope ends with each pass of the loop, which puts the thread back on lane 0, as the
        // last check confirms.
        LaneScope scope(lane);
        auto conn = connection_for(s);
        ASSERT_TRUE(conn);
        got.push_back(*conn);
    }
    EXPECT_EQ(server.connects(), 3);
    EXPECT_EQ(got[0], got[3]);
    EXPECT_EQ(got[1], got[4]);
    EXPECT_NE(got[0], got[1]);
    EXPECT_NE(got[1], got[2]);
    EXPECT_EQ(connection_lane(), 0);
}

TEST_F(Connections, TwoThreadsOnOneLaneAtOnceMakeOneConnect) {
    const ServerPath s = make(RemoteKind::Sftp);
    // Keeps the first connect open for a while, so that the second thread arrives while it is
    // still running. It is set before the threads start.
    server.while_connecting = [] { std::this_thread::sleep_for(100ms); };
    std::shared_ptr<RemoteFs> a, b;
    std::thread one([&] { a = *connection_for(s); });
    std::thread two([&] { b = *connection_for(s); });
    one.join();
    two.join();
    EXPECT_EQ(server.connects(), 1);
    EXPECT_EQ(a, b);
}

TEST_F(Connections, ADeadConnectionIsReplacedAndTheLogSaysSo) {
    const ServerPath s = make(RemoteKind::Sftp);
    ASSERT_TRUE(connection_for(s));
    // Nothing happens at this moment; the table notices the dead connection when it is next asked
    // for one, and connects again then.
    server.last()->alive = false;
    ASSERT_TRUE(connection_for(s));
    EXPECT_EQ(server.connects(), 2);
    const auto lines = connection_log_lines(s.root_text());
    // The log is kept across the replacement, so it holds the lines of both connects.
    EXPECT_EQ(count_lines(s.root_text(), "Connecting to u@" + testing::test_host() + " (SFTP (SSH))\u2026"), 2u);
    EXPECT_EQ(count_lines(s.root_text(), "Connected in "), 2u);
}

TEST_F(Connections, AFailedConnectIsLoggedAndTriedAgainNextTime) {
    const ServerPath s = make(RemoteKind::Sftp);
    // One queued refusal spoils one connect. The call at the end therefore succeeds, which shows
    // that the table doesn't hold on to a failure.
    server.refusals.push_back(RemoteError{RemoteErrorKind::ConnectionRefused, "Connection refused"});
    auto failed = connection_for(s);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, RemoteErrorKind::ConnectionRefused);
    const auto lines = connection_log_lines(s.root_text());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().text, "Couldn't connect: Connection refused");
    EXPECT_EQ(lines.back().kind, 1);
    EXPECT_TRUE(connection_for(s));
}

TEST_F(Connections, UnencryptedServersAskOncePerRun) {
    const ServerPath ftp = make(RemoteKind::Ftp);
    ASSERT_TRUE(connection_for(ftp));
    ASSERT_EQ(questions.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<RemoteQuestion::Unencrypted>(questions[0].value));
    EXPECT_EQ(std::get<RemoteQuestion::Unencrypted>(questions[0].value).server, "ftp://u@" + testing::test_host());
    // Forces a real second connect. With the first still alive the table would hand it out again,
    // and the unchanged count of questions would prove nothing.
    server.last()->alive = false;
    ASSERT_TRUE(connection_for(ftp));
    EXPECT_EQ(questions.size(), 1u);
    // Encrypted kinds never ask.
    for (RemoteKind k : {RemoteKind::Ftps, RemoteKind::Davs, RemoteKind::Sftp}) ASSERT_TRUE(connection_for(make(k)));
    EXPECT_EQ(questions.size(), 1u);
}

TEST_F(Connections, RefusingToConnectUnencryptedFailsWithoutALogLine) {
    answer = RemoteAnswer::cancel();
    const ServerPath dav = make(RemoteKind::Dav);
    auto refused = connection_for(dav);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (RemoteError{RemoteErrorKind::Interrupted,
                                            "Not connected: the connection wouldn't be encrypted."}));
    // The question comes before the first log line and before the connector is called, so a
    // refusal leaves neither a line nor a connect.
    EXPECT_TRUE(connection_log_lines(dav.root_text()).empty());
    EXPECT_EQ(server.connects(), 0);
    // Asked again next time: a refusal isn't remembered.
    EXPECT_FALSE(connection_for(dav));
    EXPECT_EQ(questions.size(), 2u);
}

TEST_F(Connections, ASiteAllowedWithoutEncryptionDoesNotAsk) {
    // Written with a capital scheme and the default port, yet it has to be found for the plain
    // form below: both spellings mean the same site.
    remember_site_settings(fmt::format("FTP://u@{}:21", testing::test_host()), SiteSettings{std::nullopt, true});
    ASSERT_TRUE(connection_for(make(RemoteKind::Ftp)));
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(site_settings_for(fmt::format("ftp://u@{}", testing::test_host())));
    // Text that isn't an address must be tolerated without an exception.
    remember_site_settings("not an address", SiteSettings{});
}

// One thread is held inside the question and a second waits to forget that same server. Meanwhile
// listing the servers and using another one must still go through.
TEST_F(Connections, TheTableNeverWaitsForAConnectThatWaitsForTheUser) {
    const ServerPath ftp = make(RemoteKind::Ftp);
    const ServerPath other = make(RemoteKind::Sftp, "-other");
    ASSERT_TRUE(connection_for(other));
    std::promise<void> asked, release;
    auto released = release.get_future().share();
    set_prompt_handler(std::make_shared<PromptHandler>([&](const RemoteQuestion&) {
        // A promise can be fulfilled only once, so this handler allows for exactly one question.
        asked.set_value();
        released.wait();
        return RemoteAnswer{RemoteAnswer::Yes{true}};
    }));
    std::thread connecting([&] { EXPECT_TRUE(connection_for(ftp)); });
    // From here on the connect is known to be waiting for its answer, without relying on a sleep.
    asked.get_future().wait();
    std::promise<void> forget_waits;
    set_forget_wait_hook([&] { forget_waits.set_value(); });
    std::thread forgetting([&] { forget_connection(ftp); });
    EXPECT_EQ(forget_waits.get_future().wait_for(5s), std::future_status::ready);  // it now waits for the slot

    // Run on a thread of its own so that a call that blocks shows up as a timeout instead of
    // hanging the test.
    auto listed = std::async(std::launch::async, [] { return connected_servers(); });
    if (listed.wait_for(5s) != std::future_status::ready) {
        ADD_FAILURE() << "connected_servers waited for the connect";
        // The answer has to come before the joins, since both threads wait for it, and a
        // std::thread destroyed without a join ends the whole process.
        release.set_value();  // lets everything end, so the test can
        connecting.join();
        forgetting.join();
        set_forget_wait_hook(nullptr);
        return;
    }
    const auto roots = listed.get();
    EXPECT_NE(std::find(roots.begin(), roots.end(), other.root_text()), roots.end());
    // A server whose connect is still waiting doesn't count as connected.
    EXPECT_EQ(std::find(roots.begin(), roots.end(), ftp.root_text()), roots.end());
    auto elsewhere = std::async(std::launch::async, [&] { return connection_for(other).has_value(); });
    ASSERT_EQ(elsewhere.wait_for(5s), std::future_status::ready);

    release.set_value();
    connecting.join();
    forgetting.join();
    // The hook refers to a promise local to this test, so it goes only after the forgetting thread
    // has ended and before the promise does.
    set_forget_wait_hook(nullptr);
}

TEST_F(Connections, ConnectedServersAreSortedOnceEachAndDisconnectLeavesHoldersAlone) {
    const ServerPath s = make(RemoteKind::Sftp);
    const ServerPath t = make(RemoteKind::Davs, "-b");
    std::shared_ptr<RemoteFs> held;
    {
        LaneScope lane(3);
        held = *connection_for(s);
    }
    ASSERT_TRUE(connection_for(s));
    ASSERT_TRUE(connection_for(t));
    auto roots = connected_servers();
    // The server has connections on lanes 3 and 0 but is listed once.
    EXPECT_EQ(std::count(roots.begin(), roots.end(), s.root_text()), 1);
    EXPECT_TRUE(std::is_sorted(roots.begin(), roots.end()));

    // Any path on the server will do; the connections of both lanes go, while the other server
    // keeps its own.
    disconnect_server(s.to_path("/any/folder"));
    roots = connected_servers();
    EXPECT_EQ(std::count(roots.begin(), roots.end(), s.root_text()), 0);
    EXPECT_EQ(std::count(roots.begin(), roots.end(), t.root_text()), 1);
    EXPECT_TRUE(held->stat("/"));  // the holder goes on with its connection
    ASSERT_TRUE(connection_for(s));
    // Two lanes for s, one connect for t, and one more for s after the disconnect.
    EXPECT_EQ(server.connects(), 4);
}

TEST_F(Connections, TestConnectionSaysWhatItFound) {
    fs::create_directories(root.path() / "home");
    ServerPath s = make(RemoteKind::Sftp);
    ASSERT_TRUE(connection_for(s));  // the test never reuses this one
    server.while_connecting = nullptr;
    const std::string root_path = s.to_path("/");
    // The start folder of the server's root, empty.
    set_connector(RemoteKind::Sftp, [&](const ServerPath&, const std::optional<std::string>&)
                                        -> RemoteResult<std::shared_ptr<RemoteFs>> {
        auto fs = std::make_shared<testing::FakeRemoteFs>(root.str());
        // The test names no folder, only the root, so the listing is expected for this start
        // folder instead.
        fs->start = "/home";
        return fs;
    });
    EXPECT_TRUE(test_connection(root_path).starts_with("Connected and signed in. /home lists 0 items in "));
    // The stream is a temporary and closes at the end of the statement, so the file is there
    // before the next listing, which must say "1 item" and not "1 items".
    std::ofstream(root.path() / "home" / "one") << "1";
    const std::string one = test_connection(root_path);
    EXPECT_TRUE(one.starts_with("Connected and signed in. /home lists 1 item in ")) << one;
    EXPECT_TRUE(one.ends_with(" ms.")) << one;
    EXPECT_EQ(test_connection(s.to_path("/missing")),
              "Connected, but couldn't list /missing: It isn't there (the server says no such file or folder).");
    // No address at all and a local path each get their own sentence.
    EXPECT_EQ(test_connection(std::nullopt), "That isn't an address.");
    EXPECT_EQ(test_connection("/local"), "That isn't a server address.");

    // Allowed beforehand, so the only trace of the missing encryption is the note at the end of
    // the result.
    remember_site_settings(fmt::format("dav://u@{}", testing::test_host()), SiteSettings{std::nullopt, true});
    const std::string dav = test_connection(make(RemoteKind::Dav).to_path("/home"));
    EXPECT_TRUE(dav.ends_with(" ms. Not encrypted.")) << dav;
}

TEST_F(Connections, OpeningAServerRootShowsItsStartFolder) {
    const ServerPath s = make(RemoteKind::Sftp);
    ASSERT_TRUE(connection_for(s));
    server.last()->start = "/home/u";
    // Only the root is replaced by the start folder; a path below it comes back as it was.
    EXPECT_EQ(resolve_server_folder(s.to_path("/")), s.to_path("/home/u"));
    EXPECT_EQ(resolve_server_folder(s.to_path("/x")), s.to_path("/x"));
    server.last()->fail_next("start_folder", RemoteError{RemoteErrorKind::Other, "no home"});
    // When the start folder can't be found out, the root itself is used rather than an error.
    EXPECT_EQ(resolve_server_folder(s.to_path("/")), s.to_path("/"));
    EXPECT_EQ(resolve_server_folder("/local"), std::unexpected(std::string("That isn't a server address.")));
    // The live connection has to be marked dead as well, or the queued refusal would not be
    // reached. A failed connect, unlike a missing start folder, is passed on as an error with its
    // message.
    server.refusals.push_back(RemoteError{RemoteErrorKind::Other, "Host key refused."});
    server.last()->alive = false;
    EXPECT_EQ(resolve_server_folder(s.to_path("/")), std::unexpected(std::string("Host key refused.")));
}

}  // namespace
}  // namespace quill
