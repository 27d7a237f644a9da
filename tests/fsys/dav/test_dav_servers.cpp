// The WebDAV client against real servers: Apache's mod_dav with Basic
// sign-in and TLS, rclone's WebDAV server and the scripted fake, all
// listing the same tree; resumed transfers checked by their SHA-256.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <functional>
#include <random>
#include <set>

#include "fsys/dav/dav.hpp"
#include "fsys/dav/dav_servers.hpp"
#include "support/channel_wait.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::ApacheDav;
using testing::FakeDav;
using testing::RcloneDav;
using testing::ScriptedAnswers;
using testing::StringSink;
using testing::StringSource;
using testing::keep_going;

// Names that need escaping in a request address, in one folder.
void make_tree(const fs::path& root) {
    // Creating the nested folders also creates tree itself, so the files written below have a
    // folder to land in.
    fs::create_directories(root / "tree" / "with blank");
    fs::create_directories(root / "tree" / "été");
    // A bare % in an address would be read as the start of an escape, and everything from a # on
    // would be cut off as a fragment, so both names are only reached when they are escaped.
    testing::write_text(root / "tree" / "100%", "percent");
    testing::write_text(root / "tree" / "#hash", "hash");
    testing::write_text(root / "tree" / "with blank" / "inner.txt", "inner");
    testing::write_text(root / "tree" / "é.txt", "accent");
}

// The order is by bytes: # is 0x23, 1 is 0x31, w is 0x77 and é starts with 0xC3; é.txt comes
// before été/ because the dot (0x2E) is below t (0x74). Folders carry a trailing slash, and
// inner.txt is absent because a listing goes one level deep.
const std::vector<std::string> kTree = {"#hash", "100%", "with blank/", "é.txt", "été/"};

// The fixed seed gives the same bytes on every run. Only whole groups of 8 are filled: with n = 20
// the loop writes at 0 and 8, and the last 4 bytes stay zero. The 50 MB used here divides by 8, so
// nothing is left over.
std::string random_bytes(std::size_t n) {
    std::mt19937_64 gen(42);
    std::string out(n, '\0');
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        const std::uint64_t v = gen();
        std::memcpy(out.data() + i, &v, 8);
    }
    return out;
}

// Owned by the suite's set-up and tear-down. Null means that Apache could not be started, which
// SetUp turns into a failure of each test.
ApacheDav* g_apache = nullptr;
std::string g_big;  // the 50 MB file on the share

// One Apache serves the whole suite, so whatever a test leaves on the share is still there for the
// tests after it. A new test should use names of its own and leave tree, taken.txt and big.bin as
// they are.
class DavServers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The content has to exist before start(), because the callback given to it writes g_big
        // onto the share.
        g_big = random_bytes(50u << 20);
        g_apache = new ApacheDav();
        if (!g_apache->start([](const fs::path& www) {
                make_tree(www);
                fs::create_directories(www / "made");
                testing::write_text(www / "taken.txt", "taken");
                testing::write_text(www / "big.bin", g_big);
            })) {
            // Resetting the pointer after a failed start lets SetUp report what is needed, where a
            // dangling one would be used by each test.
            delete g_apache;
            g_apache = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete g_apache;
        g_apache = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(g_apache, nullptr) << "apache2 (apache2-bin, apache2-utils) and openssl are needed";
        // A password kept from an earlier test would answer in place of the scripted one, and the
        // counts of questions would depend on the order of the tests. Two kinds over three ports
        // make six accounts to forget.
        for (RemoteKind kind : {RemoteKind::Dav, RemoteKind::Davs})
            for (std::uint16_t port : {g_apache->port, g_apache->tls_port, g_apache->self_port})
                forget_cached_password(account_text(g_apache->server("tester", kind, port)));
    }
    void TearDown() override {
        // Puts back the default hooks, so that the CA file chosen in the certificate test doesn't
        // reach the connections of later tests.
        set_dav_test_hooks({});
    }
    std::size_t count_401s_since(std::size_t from) const {
        const auto log = g_apache->access_log();
        // The start is clamped to the log's size: with from = 5 and 3 lines the range is empty and
        // the count 0, where an unclamped iterator would point past the end. The status is the
        // last word of a line, so the blank before 401 makes it match as a whole word.
        return static_cast<std::size_t>(
            std::count_if(log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())), log.end(),
                          [](const std::string& l) { return l.ends_with(" 401"); }));
    }
    // The framework builds a new fixture for each test, so the queued answers and recorded
    // questions start out empty. Each question is recorded as one bool, true when it carried the
    // note that the last password was refused.
    ScriptedAnswers user;
};

TEST_F(DavServers, SignsInOnceForEveryLaterRequestAndUpload) {
    user.password("tester-pw");
    const std::size_t before = g_apache->access_log().size();
    auto c = dav_connect(g_apache->server());
    ASSERT_TRUE(c) << c.error().text;
    EXPECT_EQ(user.password_questions(), std::vector<bool>{false});
    // Taken after connecting, so that the one 401 that belongs to signing in isn't counted against
    // the uploads and the listing.
    const std::size_t after_probe = g_apache->access_log().size();
    EXPECT_EQ(count_401s_since(before), 1u);
    StringSource one("first"), two("second");
    ASSERT_TRUE((*c)->upload("/made/one.txt", one, 5, keep_going()));
    ASSERT_TRUE((*c)->upload("/made/two.txt", two, 6, keep_going()));
    ASSERT_TRUE((*c)->list("/made"));
    EXPECT_EQ(count_401s_since(after_probe), 0u);
    EXPECT_EQ(testing::read_text(g_apache->www / "made" / "two.txt"), "second");
    EXPECT_EQ(user.password_questions().size(), 1u);
}

TEST_F(DavServers, RequestsSideBySideShareOneSignIn) {
    user.password("tester-pw");
    // Built directly, without dav_connect, so no request has signed in before the threads start.
    // All four can meet the refusal at once, and still only one question may be asked.
    DavFs dav(g_apache->server());
    std::vector<std::thread> workers;
    std::atomic<int> listed{0}, fetched{0};
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&] {
            // The threads only count their successes, and the checks follow on the main thread.
            // The counters are atomic because all four threads may raise them at the same time.
            if (auto l = dav.list("/tree"); l && testing::sorted_names(*l) == kTree) ++listed;
            StringSink sink;
            if (dav.download("/tree/100%", sink, keep_going()) && sink.text == "percent") ++fetched;
        });
    // The threads hold references to dav and the counters, so they must have ended before the
    // counters are read and the locals go away.
    for (auto& w : workers) w.join();
    EXPECT_EQ(listed.load(), 4);
    EXPECT_EQ(fetched.load(), 4);
    EXPECT_EQ(user.password_questions(), std::vector<bool>{false});
}

// Each request on a kept handle is only what it asks for: after an
// upload, a ranged download, a PROPFIND with its body and a refused
// request, the next one has no method, body, range or header of the one
// before, and every one goes over the same kept connection.
TEST_F(DavServers, AKeptConnectionCarriesOnlyEachRequestsOwnOptions) {
    user.password("tester-pw");
    auto c = dav_connect(g_apache->server());
    ASSERT_TRUE(c) << c.error().text;
    DavFs& dav = **c;
    // Gives the text or the error as one string, so that success and failure fit the same column
    // of the step table.
    const auto fetch = [&](const std::string& path, std::uint64_t offset = 0) {
        StringSink sink;
        const auto got = dav.download_from(path, offset, sink, keep_going());
        return got ? sink.text : "failed: " + got.error().text;
    };
    const auto send = [&](const std::string& path, const std::string& text) {
        StringSource body(text);
        const auto sent = dav.upload(path, body, text.size(), keep_going());
        return sent ? std::string("sent") : "failed: " + sent.error().text;
    };
    const auto size_of = [&](const std::string& path) {
        const auto meta = dav.stat(path);
        return meta ? std::to_string(meta->size) : "failed: " + meta.error().text;
    };
    // The logged text serves twice: as the label of a failed step and as the line expected in
    // Apache's log.
    struct Step {
        std::function<std::string()> run;
        std::string result, logged;  // "METHOD PATH STATUS" in the access log
    };
    // The order fixes the expected values. The first PUT creates the file (201) and the second
    // replaces it (204). The ranged GET asks for the last 3 bytes and gets 206, so a range carried
    // over would show in the plain GET after it, which must be 200. The size goes from 5 to 7
    // because "second!" has 7 characters.
    const Step steps[] = {
        {[&] { return send("/made/kept.txt", "first"); }, "sent", "PUT /made/kept.txt 201"},
        {[&] { return fetch("/made/kept.txt"); }, "first", "GET /made/kept.txt 200"},
        {[&] { return fetch("/big.bin", (50u << 20) - 3); }, g_big.substr((50u << 20) - 3), "GET /big.bin 206"},
        {[&] { return fetch("/made/kept.txt"); }, "first", "GET /made/kept.txt 200"},
        {[&] { return size_of("/made/kept.txt"); }, "5", "PROPFIND /made/kept.txt 207"},
        {[&] { return fetch("/made/kept.txt"); }, "first", "GET /made/kept.txt 200"},
        {[&] { return send("/made/kept.txt", "second!"); }, "sent", "PUT /made/kept.txt 204"},
        {[&] { return size_of("/made/kept.txt"); }, "7", "PROPFIND /made/kept.txt 207"},
        {[&] { return size_of("/made/nothing.txt"); }, "failed: The server answered 404 Not Found to reading a folder.",
         "PROPFIND /made/nothing.txt 404"},
        {[&] { return fetch("/made/kept.txt"); }, "second!", "GET /made/kept.txt 200"},
        {[&] {
             const auto gone = dav.remove_file("/made/kept.txt");
             return gone ? std::string("deleted") : "failed: " + gone.error().text;
         },
         "deleted", "DELETE /made/kept.txt 204"},
    };
    // The connection's own look at "/" is logged just after its answer too:
    // the steps' lines begin after it.
    EXPECT_TRUE(testing::wait_until([&] {
        // The log is read anew on each try, and the 401 line from signing in doesn't end the wait.
        const auto lines = g_apache->access_log();
        return !lines.empty() && lines.back() == "PROPFIND / 207";
    }));
    const std::size_t from = g_apache->access_log().size();
    const std::size_t connections_from = g_apache->connection_log().size();
    std::vector<std::string> logged;
    for (const Step& step : steps) {
        EXPECT_EQ(step.run(), step.result) << step.logged;
        logged.push_back(step.logged);
    }
    // Apache writes a request's line just after its answer.
    EXPECT_TRUE(testing::wait_until([&] { return g_apache->access_log().size() >= from + logged.size(); }));
    const auto log = g_apache->access_log();
    // The whole tail is compared, so a repeated request or an extra 401 in it fails the test as
    // much as a missing line does.
    EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(from), log.end()), logged);
    std::set<std::string> ports;
    const auto connections = g_apache->connection_log();
    // The first word of each line is the port. Requests over one connection repeat the same port
    // and fold into a single entry, while a second connection would add another. No lines at all
    // would give 0 and fail too.
    for (std::size_t i = connections_from; i < connections.size(); ++i)
        ports.insert(connections[i].substr(0, connections[i].find(' ')));
    EXPECT_EQ(ports.size(), 1u);
}

TEST_F(DavServers, AWrongPasswordIsAskedAgainWithTheRetryNote) {
    // Answers are used in the order they are queued: the refused password first, then the right
    // one for the repeated question.
    user.password("not-it");
    user.password("tester-pw");
    auto c = dav_connect(g_apache->server());
    ASSERT_TRUE(c) << c.error().text;
    EXPECT_EQ(user.password_questions(), (std::vector<bool>{false, true}));
}

TEST_F(DavServers, WithoutAUserTheRefusalIsReported) {
    const auto c = dav_connect(g_apache->server(""));
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), (RemoteError{RemoteErrorKind::PermissionDenied,
                                       "The server answered 401 Unauthorized to reading a folder."}));
}

TEST_F(DavServers, ClashesAndFullFoldersAreRefused) {
    user.password("tester-pw");
    auto c = dav_connect(g_apache->server());
    ASSERT_TRUE(c);
    DavFs& dav = **c;
    const auto made = dav.make_folder("/made");
    ASSERT_FALSE(made);
    // Only the kind is compared for the existing folder; the moving case below pins the full text
    // as well.
    EXPECT_EQ(made.error().kind, RemoteErrorKind::AlreadyExists) << made.error().text;
    StringSource body("x");
    ASSERT_TRUE(dav.upload("/mover.txt", body, 1, keep_going()));
    const auto moved = dav.rename("/mover.txt", "/taken.txt");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), (RemoteError{RemoteErrorKind::AlreadyExists,
                                           "The server answered 412 Precondition Failed to moving."}));
    EXPECT_EQ(testing::read_text(g_apache->www / "taken.txt"), "taken");
    // That the same source can still be moved shows that the refused rename left it in place.
    ASSERT_TRUE(dav.rename("/mover.txt", "/moved with blank.txt"));
    EXPECT_TRUE(fs::exists(g_apache->www / "moved with blank.txt"));

    // A DELETE on a WebDAV folder takes everything inside with it, so a full folder has to be
    // refused before one is sent. The check on inner.txt proves that nothing was removed.
    const auto full = dav.remove_folder("/tree/with blank/");
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().text, "The folder isn't empty.");
    EXPECT_TRUE(fs::exists(g_apache->www / "tree" / "with blank" / "inner.txt"));
    ASSERT_TRUE(dav.make_folder("/gone soon"));
    ASSERT_TRUE(dav.rename("/gone soon", "/going"));
    ASSERT_TRUE(dav.remove_folder("/going"));
    EXPECT_FALSE(fs::exists(g_apache->www / "gone soon"));
    EXPECT_FALSE(fs::exists(g_apache->www / "going"));
}

TEST_F(DavServers, ACutDownloadResumesToTheSameBytes) {
    user.password("tester-pw");
    auto c = dav_connect(g_apache->server());
    ASSERT_TRUE(c);
    StringSink part;
    std::uint64_t moved = 0;
    // Each call gets the bytes of that step, not a total, hence the sum. The download is stopped
    // once 12 MiB or more have passed.
    const ProgressFn cut = [&](std::uint64_t n) {
        moved += n;
        return moved < (12u << 20);
    };
    const auto first = (*c)->download("/big.bin", part, cut);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().text, "stopped");
    // The exact place of the cut depends on the size of the pieces, so the test only asks that it
    // lies strictly inside the file; otherwise there would be nothing to resume.
    ASSERT_GT(part.text.size(), 0u);
    ASSERT_LT(part.text.size(), g_big.size());
    StringSink rest;
    // The offset is what the sink really holds, not the sum in moved, so the two parts join
    // without a gap or an overlap.
    ASSERT_TRUE((*c)->download_from("/big.bin", part.text.size(), rest, keep_going()));
    EXPECT_EQ(testing::sha256_of(part.text + rest.text), testing::sha256_of(g_big));
}

TEST_F(DavServers, TheSameTreeListsAlikeOnEveryServer) {
    user.password("tester-pw");
    auto apache = dav_connect(g_apache->server());
    ASSERT_TRUE(apache);
    FakeDav fake;
    ASSERT_TRUE(fake.start());
    make_tree(fake.root);
    auto fake_fs = dav_connect(fake.server());
    ASSERT_TRUE(fake_fs);
    testing::TempFolder rclone_root("quill-dav-rclone");
    make_tree(rclone_root.path());
    RcloneDav rclone;
    ASSERT_TRUE(rclone.start(rclone_root.path())) << "rclone is needed";
    auto rclone_fs = dav_connect(rclone.server());
    ASSERT_TRUE(rclone_fs) << rclone_fs.error().text;
    for (DavFs* server : {apache->get(), fake_fs->get(), rclone_fs->get()}) {
        for (const char* folder : {"/tree", "/tree/"}) {
            const auto listed = server->list(folder);
            ASSERT_TRUE(listed) << server->base_address() << ": " << listed.error().text;
            EXPECT_EQ(testing::sorted_names(*listed), kTree) << server->base_address();
        }
        const auto inner = server->list("/tree/with blank");
        ASSERT_TRUE(inner);
        ASSERT_EQ(inner->size(), 1u) << server->base_address();
        EXPECT_EQ((*inner)[0].name, "inner.txt");
        EXPECT_EQ((*inner)[0].meta.size, 5u);
        // 1,600,000,000 falls in September 2020, so the bound tells a date that was really read
        // from the 0 an unreadable one becomes.
        EXPECT_GT((*inner)[0].meta.modified, 1'600'000'000) << server->base_address();
        const auto file = server->stat("/tree/100%");
        ASSERT_TRUE(file) << server->base_address() << ": " << file.error().text;
        EXPECT_EQ(file->size, 7u);
        EXPECT_FALSE(file->is_dir);
        StringSink got;
        // Sent unescaped, this address would end at the # and ask for the folder instead of the
        // file.
        ASSERT_TRUE(server->download("/tree/#hash", got, keep_going()));
        EXPECT_EQ(got.text, "hash");
        // A folder named without its "/" is still found where the server
        // sends it (Apache's mod_dir redirects it).
        const auto folder = server->stat("/tree/with blank");
        ASSERT_TRUE(folder) << server->base_address() << ": " << folder.error().text;
        EXPECT_TRUE(folder->is_dir);
        const auto root = server->stat("/");
        ASSERT_TRUE(root);
        EXPECT_TRUE(root->is_dir);
    }
}

TEST_F(DavServers, OnlyCertificatesTheSystemTrustsForThatNameAreAccepted) {
    struct Case {
        std::uint16_t port;
        std::string host;
        bool with_ca;
        bool accepted;
    };
    // The port picks the certificate. Only the last row has both a known CA and a matching name.
    // Knowing our CA doesn't help the self-signed certificate, and a good chain doesn't help when
    // the name asked for is localhost.
    const Case cases[] = {
        {g_apache->self_port, "127.0.0.1", false, false},  // self-signed
        {g_apache->self_port, "127.0.0.1", true, false},
        {g_apache->tls_port, "127.0.0.1", false, false},  // our CA isn't the system's
        {g_apache->tls_port, "localhost", true, false},   // ours, for another name
        {g_apache->tls_port, "127.0.0.1", true, true},
    };
    for (const Case& c : cases) {
        // Set before each connection, so a row without the CA doesn't inherit it from the row
        // before.
        set_dav_test_hooks({.ca_file = c.with_ca ? g_apache->ca_file() : std::string(), .idle_seconds = 60});
        user.password("tester-pw");
        const auto made = dav_connect(g_apache->server("tester", RemoteKind::Davs, c.port, c.host));
        EXPECT_EQ(bool(made), c.accepted) << c.port << " " << c.host;
        if (!made) {
            EXPECT_EQ(made.error().kind, RemoteErrorKind::PermissionDenied);
            // The reason inside the brackets isn't pinned; only the fixed text around it is
            // compared.
            const std::string start = c.host + "'s certificate isn't one your system trusts (";
            EXPECT_TRUE(made.error().text.starts_with(start)) << made.error().text;
            EXPECT_TRUE(made.error().text.ends_with(
                "). If it's your own server, add its certificate to the system's trusted certificates."))
                << made.error().text;
        }
        // A refused certificate ends the attempt before a password is asked for, so its queued
        // answer is still there and would pile up for the next row.
        user.clear_answers();
    }
}

}  // namespace
}  // namespace quill
