// The WebDAV client against the scripted fake server: what each operation
// sends, the sign-in, the statuses and answers real servers rarely give.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "fsys/dav/dav.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "fsys/dav/dav_servers.hpp"
#include "support/resident_memory.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::FakeDav;
using testing::ScriptedAnswers;
using testing::StringSink;
using testing::StringSource;
using testing::keep_going;

// One fake server and one queue of scripted answers serve each test. The server isn't running
// until start() is called, so a test that needs several servers or special options makes its own
// FakeDav. A password question with nothing queued in user counts as the user giving none.
class DavRequests : public ::testing::Test {
protected:
    void TearDown() override {
        // The hooks outlive a single test, so the two-second idle limit set in one of them would
        // otherwise shorten the time-outs of those that run later.
        set_dav_test_hooks({});
    }
    void start(std::vector<std::string> options = {}) {
        ASSERT_TRUE(fake.start(std::move(options))) << "python3 is needed for the fake WebDAV server";
        // A password remembered for the same account from an earlier test would answer the sign-in
        // silently, and the tests that count questions or unauthorized requests would fail.
        forget_cached_password(account_text(fake.server("tester")));
    }
    // Gives the logged requests in the order they were sent, leaving out the PROPFIND look-ups, so
    // that a test can pin the changing requests exactly without depending on how many look-ups
    // came before them.
    std::vector<std::string> requests_without_propfind() const {
        std::vector<std::string> out;
        for (auto& line : fake.requests())
            if (!line.starts_with("PROPFIND")) out.push_back(line);
        return out;
    }
    FakeDav fake;
    ScriptedAnswers user;
};

TEST_F(DavRequests, ARootThatWontBeDescribedStillConnects) {
    // Both statuses say only that the root can't be described, not that the server is unusable, so
    // connecting tolerates them. The 500 further down is a real failure and has to end the
    // connection with the server's status text.
    for (const char* status : {"404", "405"}) {
        FakeDav f;
        ASSERT_TRUE(f.start({"--root-status", status}));
        auto c = dav_connect(f.server());
        EXPECT_TRUE(c) << status << ": " << c.error().text;
    }
    FakeDav bare;
    ASSERT_TRUE(bare.start({"--bare-root"}));
    DavFs plain(bare.server());
    const auto root = plain.stat("/");
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->is_dir);  // the root is a folder whatever the server says
    FakeDav broken;
    ASSERT_TRUE(broken.start({"--root-status", "500"}));
    auto c = dav_connect(broken.server());
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().text, "The server answered 500 Internal Server Error to reading a folder.");
}

TEST_F(DavRequests, WithoutAUserA401IsTheStatusText) {
    start({"--user", "tester", "--password", "pw"});
    auto c = dav_connect(fake.server(""));
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), (RemoteError{RemoteErrorKind::PermissionDenied,
                                       "The server answered 401 Unauthorized to reading a folder."}));
    // With an empty user name there is no account to ask a password for, so the first 401 is final
    // and no question is shown.
    EXPECT_TRUE(user.asked().empty());
}

TEST_F(DavRequests, SignsInOnceAndSendsTheAuthorizationAfterwards) {
    start({"--user", "tester", "--password", "pw"});
    // Answers are taken in the order they are queued, and both must be there before dav_connect,
    // which asks during the call.
    user.password("wrong");
    user.password("pw");
    auto c = dav_connect(fake.server("tester"));
    ASSERT_TRUE(c) << c.error().text;
    // The flag is false for the first question and true for the one that follows a rejected
    // password.
    EXPECT_EQ(user.password_questions(), (std::vector<bool>{false, true}));
    ASSERT_TRUE((*c)->list("/"));
    ASSERT_TRUE((*c)->make_folder("/made"));
    const auto log = fake.requests();
    // Three requests belong to the sign-in (no authorization, wrong password, right password),
    // then one each for the listing and the new folder. The count is asserted first because the
    // lines below index into the log.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0], "PROPFIND / Depth=0 Content-Length=153");
    EXPECT_EQ(log[1], "PROPFIND / Depth=0 Content-Length=153 auth");  // the wrong password
    EXPECT_EQ(log[2], "PROPFIND / Depth=0 Content-Length=153 auth");
    EXPECT_EQ(log[3], "PROPFIND / Depth=1 Content-Length=153 auth");
    EXPECT_EQ(log[4], "MKCOL /made auth");
    EXPECT_EQ(user.password_questions().size(), 2u);  // nothing asked after the sign-in
}

TEST_F(DavRequests, NoPasswordGivenEndsTheConnection) {
    start({"--user", "tester", "--password", "pw"});
    auto c = dav_connect(fake.server("tester"));
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), (RemoteError{RemoteErrorKind::PermissionDenied, "Not connected: no password was given."}));
}

TEST_F(DavRequests, TheFirstUploadSignsInOnTheParentThenStreams) {
    start({"--user", "tester", "--password", "pw"});
    user.password("pw");
    // Built directly rather than through dav_connect, so nothing has signed in yet and the first
    // upload has to do it.
    DavFs dav(fake.server("tester"));
    StringSource first("hello"), second("again!");
    ASSERT_TRUE(dav.upload("/up.txt", first, 5, keep_going()));
    ASSERT_TRUE(dav.upload("/up2.txt", second, 6, keep_going()));
    const auto log = fake.requests();
    ASSERT_GE(log.size(), 3u);
    // The sign-in is settled with a small PROPFIND on the parent folder, here the root, so the PUT
    // that carries the body is sent only once and already authorized.
    EXPECT_EQ(log[0], "PROPFIND / Depth=0 Content-Length=153");
    EXPECT_EQ(log[1], "PROPFIND / Depth=0 Content-Length=153 auth");
    EXPECT_EQ(log[2], "PUT /up.txt Content-Length=5 auth");
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3], "PUT /up2.txt Content-Length=6 auth");  // the second goes at once
    EXPECT_EQ(testing::read_text(fake.root / "up.txt"), "hello");
}

TEST_F(DavRequests, AnUploadRefusedWithA401IsNotSentAgain) {
    start({"--user", "tester", "--password", "pw"});
    // The sign-in request gets no answer from the user: the PUT goes
    // without authorization, its 401 ends it and nothing is resent.
    DavFs dav(fake.server("tester"));
    StringSource body("data");
    const auto r = dav.upload("/f", body, 4, keep_going());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (RemoteError{RemoteErrorKind::PermissionDenied,
                                       "The server answered 401 Unauthorized to uploading."}));
    // Exactly one PUT without the auth mark: a second entry would mean the body was sent again
    // after the refusal.
    EXPECT_EQ(requests_without_propfind(), (std::vector<std::string>{"PUT /f Content-Length=4"}));
}

TEST_F(DavRequests, ItemOperationsSendWhatTheServerExpects) {
    start();
    fs::create_directories(fake.root / "empty");
    fs::create_directories(fake.root / "full" / "inside");
    testing::write_text(fake.root / "a", "A");
    testing::write_text(fake.root / "taken", "T");
    auto c = dav_connect(fake.server());
    ASSERT_TRUE(c);
    DavFs& dav = **c;
    // Drops what connecting sent, so the log holds only the operations below.
    fake.clear_log();

    ASSERT_TRUE(dav.rename("/a", "/b c"));
    // The target exists and the request says Overwrite=F, so the server refuses instead of
    // replacing the file. The last check of this test confirms that "/b c" kept its content.
    const auto moved = dav.rename("/b c", "/taken");
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().kind, RemoteErrorKind::AlreadyExists);
    // A 405 to MKCOL means that something is already at that path, so it's reported as
    // AlreadyExists while the text keeps the server's own status.
    const auto made = dav.make_folder("/empty");
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), (RemoteError{RemoteErrorKind::AlreadyExists,
                                          "The server answered 405 Method Not Allowed to making a folder."}));
    const auto missing = dav.remove_file("/nothing here");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), (RemoteError{RemoteErrorKind::NotFound,
                                             "The server answered 404 Not Found to deleting."}));

    // An empty folder goes; one with members stays, whether or not the
    // path ends in a slash.
    const auto full = dav.remove_folder("/full");
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), (RemoteError{RemoteErrorKind::DirectoryNotEmpty, "The folder isn't empty."}));
    EXPECT_TRUE(fs::exists(fake.root / "full" / "inside"));
    ASSERT_TRUE(dav.remove_folder("/empty/"));
    // Made again so that the removal can be repeated without the trailing slash. Both forms must
    // send the same "DELETE /empty/".
    ASSERT_TRUE(dav.make_folder("/empty"));
    ASSERT_TRUE(dav.remove_folder("/empty"));

    // Destination is a full address including the port the fake server got, so the expected text
    // can only be built at run time. Paths in it are percent-encoded like the request path: "/b c"
    // becomes "/b%20c".
    const std::string dest = fmt::format("http://127.0.0.1:{}", fake.port);
    EXPECT_EQ(requests_without_propfind(),
              (std::vector<std::string>{
                  fmt::format("MOVE /a Destination={}/b%20c Overwrite=F", dest),
                  fmt::format("MOVE /b%20c Destination={}/taken Overwrite=F", dest),
                  "MKCOL /empty",
                  "DELETE /nothing%20here",
                  "DELETE /empty/",
                  "MKCOL /empty",
                  "DELETE /empty/",
              }));
    EXPECT_EQ(testing::read_text(fake.root / "b c"), "A");
}

TEST_F(DavRequests, WhatWebDavCantDoIsRefusedWithoutARequest) {
    start();
    auto c = dav_connect(fake.server());
    ASSERT_TRUE(c);
    DavFs& dav = **c;
    fake.clear_log();
    StringSource body("12345");
    const auto resumed = dav.upload_from("/f", 5, body, 10, keep_going());
    ASSERT_FALSE(resumed);
    EXPECT_EQ(resumed.error(), (RemoteError{RemoteErrorKind::Unsupported, "can't continue part-way"}));
    EXPECT_EQ(dav.set_permissions("/f", 0644).error(),
              (RemoteError{RemoteErrorKind::Unsupported, "This kind of server can't change permissions."}));
    EXPECT_EQ(dav.read_link("/f").error(),
              (RemoteError{RemoteErrorKind::Unsupported, "This kind of server doesn't say where links point."}));
    // Reports success although nothing is sent, unlike set_permissions, which reports Unsupported.
    EXPECT_TRUE(dav.set_modified("/f", 0));
    EXPECT_EQ(dav.start_folder(), "/");
    EXPECT_TRUE(dav.is_alive());
    EXPECT_TRUE(fake.requests().empty());
    // Offset 0 is an ordinary upload and is accepted. The same body still delivers all five bytes
    // after the refused call.
    ASSERT_TRUE(dav.upload_from("/f", 0, body, 5, keep_going()));
    EXPECT_EQ(testing::read_text(fake.root / "f"), "12345");
}

TEST_F(DavRequests, ResumesNeedARangeThatStartsAtTheOffset) {
    for (const char* mode : {"ignore", "wrong"}) {
        FakeDav f;
        ASSERT_TRUE(f.start({"--range", mode}));
        testing::write_text(f.root / "file", std::string(5000, 'x'));
        DavFs dav(f.server());
        StringSink whole;
        // Starting at 0 sends no Range header, as the log below shows, so a server that handles
        // ranges badly can still give a whole file.
        ASSERT_TRUE(dav.download_from("/file", 0, whole, keep_going()));
        EXPECT_EQ(whole.text.size(), 5000u);
        StringSink rest;
        const auto r = dav.download_from("/file", 1000, rest, keep_going());
        ASSERT_FALSE(r) << mode;
        EXPECT_EQ(r.error(),
                  (RemoteError{RemoteErrorKind::Unsupported, "The server can't continue a download part-way."}));
        EXPECT_TRUE(rest.text.empty()) << mode;  // nothing written at the wrong place
        // The resume asks for everything from byte 1000 on, and after the unusable answer there is
        // no second attempt from the start.
        EXPECT_EQ(f.requests(), (std::vector<std::string>{"GET /file", "GET /file Range=bytes=1000-"}));
    }
}

TEST_F(DavRequests, TransfersStopWhenAskedAndEmptyFilesCallNoProgress) {
    start();
    testing::write_text(fake.root / "big", std::string(3 << 20, 'b'));
    testing::write_text(fake.root / "empty", "");
    DavFs dav(fake.server());
    int calls = 0;
    const ProgressFn count = [&](std::uint64_t n) {
        // The callback gets the size of each step, not a running total, and a step is at most 256
        // KiB. The 3 MiB file therefore needs at least 12 calls.
        EXPECT_LE(n, 262144u);
        ++calls;
        return true;
    };
    StringSink empty;
    ASSERT_TRUE(dav.download("/empty", empty, count));
    EXPECT_EQ(calls, 0);

    StringSink part;
    // Refuses at the first call, which ends the transfer with Interrupted.
    const ProgressFn first_only = [&](std::uint64_t) { return false; };
    const auto down = dav.download("/big", part, first_only);
    ASSERT_FALSE(down);
    EXPECT_EQ(down.error(), (RemoteError{RemoteErrorKind::Interrupted, "stopped"}));
    // What arrived before the stop stays in the sink, so a caller must expect a partial file after
    // an interrupted download.
    EXPECT_FALSE(part.text.empty());
    EXPECT_LT(part.text.size(), std::size_t{3} << 20);

    StringSource body(std::string(2 << 20, 'u'));
    const auto up = dav.upload("/up", body, 2 << 20, first_only);
    ASSERT_FALSE(up);
    EXPECT_EQ(up.error(), (RemoteError{RemoteErrorKind::Interrupted, "stopped"}));

    // The same object is used after two broken-off transfers: what was left of them must not end
    // up in the next answer.
    StringSink all;
    ASSERT_TRUE(dav.download("/big", all, count));
    EXPECT_EQ(all.text.size(), std::size_t{3} << 20);
}

TEST_F(DavRequests, BadAnswersGiveAClearSentence) {
    start();
    // Set before the client is made, and short because the /silent and /stall cases below each
    // wait for the limit to run out.
    set_dav_test_hooks({.ca_file = "", .idle_seconds = 2});
    DavFs dav(fake.server());
    // A listing needs 207 Multi-Status. A plain 200, such as an ordinary web page gives, is an
    // error and not an empty folder.
    const auto web_page = dav.list("/plain200");
    ASSERT_FALSE(web_page);
    EXPECT_EQ(web_page.error().text, "The server answered 200 OK to reading a folder.");
    const auto moved = dav.stat("/moved");  // not followed: the sign-in would go along
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().text, "The server answered 301 Moved Permanently to reading a folder.");
    const auto huge = dav.list("/huge");
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().text, "The server's answer couldn't be read: too large");
    const auto silent = dav.list("/silent");
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error(), (RemoteError{RemoteErrorKind::TimedOut, "The server didn't answer in time."}));
    StringSink stalled;
    const auto cut = dav.download("/stall", stalled, keep_going());
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), (RemoteError{RemoteErrorKind::TimedOut, "The server didn't answer in time."}));
    // The ten bytes received before the stall have already been handed to the sink, though the
    // download fails.
    EXPECT_EQ(stalled.text, "0123456789");
    // After the time-outs the same client can still make a request and report an ordinary 404.
    const auto gone = dav.stat("/no such");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind, RemoteErrorKind::NotFound);
}

TEST_F(DavRequests, ALargeListingIsReadAsItArrives) {
    // 2,000 files, each with 16 KiB of a property the listing reads past:
    // an answer of 33 MB whose entries take a few hundred kB.
    start({"--many", "2000", "--pad", "16384"});
    DavFs dav(fake.server());
    ASSERT_TRUE(dav.list("/"));  // the connection and its buffers made first
    // Resets the process's peak so that VmHWM covers only what follows. It has to come after the
    // warm-up listing and before the VmRSS reading.
    ASSERT_TRUE(testing::restart_peak()) << "/proc/self/clear_refs can't be written";
    const std::uint64_t before_kb = testing::status_kb("VmRSS");
    const auto listed = dav.list("/many");
    // Read straight after the listing, before the checks can add memory of their own.
    const std::uint64_t grown_kb = testing::status_kb("VmHWM") - before_kb;
    ASSERT_TRUE(listed) << listed.error().text;
    ASSERT_EQ(listed->size(), 2000u);
    // Sizes follow the index: 1999 * 37 = 73963, which is below 100000 and so stays as it is.
    EXPECT_EQ(listed->back(), (RemoteEntry{"f0001999.bin", {.size = 1999 * 37 % 100000, .modified = 1'700'000'000}}));
    // 8 MiB is about a quarter of the answer, so keeping the whole text in memory while parsing
    // would fail here.
    EXPECT_LT(grown_kb, 8u * 1024) << "kB more resident at the listing's peak";
}

TEST_F(DavRequests, HostsThatWouldRedirectARequestAreRefused) {
    // Each of these would change the meaning of an address built from it. With "a/b" the host
    // would become "a" and the rest a path, and with "u@h" the "u" would be read as a user name.
    for (const char* host : {"h?x", "h#x", "a/b", "a b", "u@h", "[::1", "h\\x"}) {
        const auto c = dav_connect(ServerPath{"", host, 80, RemoteKind::Dav, "/"});
        ASSERT_FALSE(c) << host;
        EXPECT_EQ(c.error().kind, RemoteErrorKind::InvalidInput) << host;
        // A connection made without the check still won't send elsewhere.
        DavFs direct(ServerPath{"", host, 80, RemoteKind::Dav, "/"});
        EXPECT_EQ(direct.remove_file("/x").error().kind, RemoteErrorKind::InvalidInput) << host;
    }
}

TEST_F(DavRequests, TheConnectionLayerReachesWebDavServers) {
    start();
    // Registers connectors for the whole process, which is why both kinds are set back to nullptr
    // at the end of the test.
    install_dav_connectors();
    fs::create_directories(fake.root / "a b");
    // Queued before connection_for, which asks for this consent while connecting.
    user.yes();  // connect without encryption
    const auto c = connection_for(fake.server());
    ASSERT_TRUE(c) << c.error().text;
    const auto listed = (*c)->list("/");
    ASSERT_TRUE(listed);
    // The name comes back decoded, with its space, and sorted_names marks a folder with a trailing
    // slash.
    EXPECT_EQ(testing::sorted_names(*listed), std::vector<std::string>{"a b/"});
    // Ends the connection while the fixture's server is still running.
    disconnect_server(fake.server().root_text());
    set_connector(RemoteKind::Dav, nullptr);
    set_connector(RemoteKind::Davs, nullptr);
}

}  // namespace
}  // namespace quill
