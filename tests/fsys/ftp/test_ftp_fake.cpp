// The FTP client's command sequences against the scripted server: sign-in
// and its questions, listings and their fallbacks, transfers with resume,
// the shared control connections, and the server's misbehaviour.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <thread>

#include <fmt/format.h>

#include "fsys/ftp/ftp_fs.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "ftp_servers.hpp"
#include "support/channel_wait.hpp"
#include "support/skip_or_fail.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::FakeFtp;
using testing::ScriptedAnswers;
using testing::StringSink;
using testing::StringSource;
using testing::read_text;
using testing::write_text;


// Passed where a test lets a transfer run to its end. The client reads the returned bool after
// each step, and false stops the transfer, as AStopEndsTheTransferAndItsConnection shows.
const ProgressFn kGoOn = [](std::uint64_t) { return true; };

// Makes text in which a piece put at a wrong offset shows up. Neighbours differ by 7 letters, and
// i / 251 shifts the cycle by one more letter every 251 bytes: byte 1 is 'h', byte 250 is 'i',
// byte 251 is 'q' where the plain cycle would give 'p'. The text repeats after 251 * 13 = 3263
// bytes rather than after 26.
std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

// An empty user stands for an anonymous sign-in. The path is the server's root, so tests name
// their files by absolute paths.
ServerPath at(const FakeFtp& server, std::string user = "") {
    return ServerPath{std::move(user), "127.0.0.1", server.port(), RemoteKind::Ftp, "/"};
}

// Returns null after recording the failure. It uses EXPECT because the ASSERT macros return void
// and can't stand in a function with a result; a caller that must stop at a failed sign-in asserts
// on the pointer itself.
std::shared_ptr<FtpFs> signed_in(const FakeFtp& server, std::string user = "") {
    auto fs = ftp_connect(at(server, std::move(user)));
    EXPECT_TRUE(fs) << (fs ? "" : fs.error().text);
    return fs ? *fs : nullptr;
}

// Compares whole lines, so "LIST /" isn't found in "LIST /sub", nor "MLSD /" in "MLSD /sub".
bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Two listings at once on one object (the server is told to take its time,
// so that they overlap).
void list_twice_at_once(FtpFs& fs) {
    // The barrier holds each thread until the other is ready, so neither listing can finish before
    // the other thread has even started. The results are dropped because the callers count
    // sign-ins and questions instead.
    std::barrier both(2);
    std::thread other([&] {
        both.arrive_and_wait();
        (void)fs.list("/");
    });
    both.arrive_and_wait();
    (void)fs.list("/");
    // The thread refers to `both` and `fs` by reference, so it has to end before this function
    // returns.
    other.join();
}

// The position of the first line equal to `line`, or -1.
long index_of(const std::vector<std::string>& lines, const std::string& line) {
    // A later repeat of the line isn't seen, so comparing two positions for order makes sense for
    // commands that were sent once.
    auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() ? -1 : static_cast<long>(it - lines.begin());
}

TEST(FtpSignIn, AnonymousUsesTheGuestPasswordAndNeverAsks) {
    ScriptedAnswers questions;
    // The delay keeps the first connection busy with its listing for 0.3 seconds, long enough for
    // the second listing to find no idle one.
    FakeFtp server(R"({"list_delay": 0.3})");
    ASSERT_TRUE(server.port());
    auto fs = signed_in(server);
    ASSERT_TRUE(fs);
    EXPECT_EQ(fs->start_folder(), "/");
    // A copy taken before any listing, so the checks on `sent` below cover the sign-in alone.
    const auto sent = server.commands();
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 4),
              (std::vector<std::string>{"USER anonymous", "PASS guestuser@", "TYPE I", "PWD"}));
    EXPECT_TRUE(questions.asked().empty());
    EXPECT_FALSE(has(sent, "FEAT"));
    // Two operations at once need a second connection: anonymous again.
    list_twice_at_once(*fs);
    // One sign-in from ftp_connect, whose connection serves one of the listings, and one for the
    // listing that overlaps it.
    EXPECT_EQ(server.sign_ins(), 2);
    for (const std::string& c : server.commands()) {
        if (c.starts_with("USER ") || c.starts_with("PASS ")) {
            EXPECT_TRUE(c == "USER anonymous" || c == "PASS guestuser@") << c;
        }
    }
}

// Three ways a sign-in can be refused: a password that works at the third try, a user who stops
// answering, and a server that turns anonymous away, where there is nothing to ask.
TEST(FtpSignIn, ARefusedPasswordIsAskedForAgainUntilTheUserGivesUp) {
    {
        ScriptedAnswers questions;
        // The server turns down the first two passwords even though they are right, so three equal
        // answers are lined up: two to be refused and one to be accepted.
        FakeFtp server(R"({"users": {"u": "pw"}, "refuse_password": 2, "list_delay": 0.3})");
        for (int i = 0; i < 3; ++i) questions.password("pw");
        auto fs = signed_in(server, "u");
        ASSERT_TRUE(fs);
        const auto asked = questions.asked();
        ASSERT_EQ(asked.size(), 3u);
        // `again` tells the user that the last password failed: false for question 0, true for
        // questions 1 and 2.
        for (std::size_t i = 0; i < asked.size(); ++i)
            EXPECT_EQ(std::get<RemoteQuestion::Password>(asked[i].value).again, i > 0) << i;
        // Each try sends USER anew, so three passwords make three sign-ins.
        EXPECT_EQ(server.sign_ins(), 3);
        // The password that worked serves every further connection unasked.
        list_twice_at_once(*fs);
        EXPECT_EQ(questions.asked().size(), 3u);
        // The three tries above plus one for the overlapping listing, which reuses the accepted
        // password.
        EXPECT_EQ(server.sign_ins(), 4);
    }
    {
        ScriptedAnswers questions;
        FakeFtp server(R"({"users": {"u": "pw"}})");
        // Two answers for three questions: the third finds none left, which counts as giving up
        // and ends the loop with the client's own sentence.
        questions.password("wrong");
        questions.password("still wrong");
        auto fs = ftp_connect(at(server, "u"));
        ASSERT_FALSE(fs);
        EXPECT_EQ(fs.error(), (RemoteError{RemoteErrorKind::PermissionDenied, "Not connected: no password was given."}));
        EXPECT_EQ(questions.asked().size(), 3u);
        EXPECT_TRUE(has(server.commands(), "PASS wrong"));
        EXPECT_TRUE(has(server.commands(), "PASS still wrong"));
    }
    {
        ScriptedAnswers questions;
        // With no sign-in allowed, even the anonymous one is refused. The guest password is fixed,
        // so the refusal is final and no question follows.
        FakeFtp server(R"({"max_logins": 0})");
        auto fs = ftp_connect(at(server));
        ASSERT_FALSE(fs);
        EXPECT_EQ(fs.error(), (RemoteError{RemoteErrorKind::PermissionDenied, "127.0.0.1 didn't accept the sign-in."}));
        EXPECT_TRUE(questions.asked().empty());
    }
}

// The sign-in survives a refused PWD: the start folder falls back to "/" instead of the connection
// failing.
TEST(FtpSignIn, AFailedPwdStartsAtTheRoot) {
    ScriptedAnswers questions;
    FakeFtp server(R"({"pwd": false})");
    auto fs = signed_in(server);
    ASSERT_TRUE(fs);
    EXPECT_EQ(fs->start_folder(), "/");
}

// The other tests call ftp_connect directly and meet no encryption question. Here the connection
// comes from connection_for, which asks before it hands one out.
TEST(FtpSignIn, ThroughTheConnectionTableAfterTheEncryptionQuestion) {
    ScriptedAnswers questions;
    FakeFtp server;
    // Has to come before connection_for, which relies on the installed connectors to open an FTP
    // address.
    install_ftp_connectors();
    // The answer is lined up first, because the question is asked and answered inside
    // connection_for.
    questions.yes();
    auto conn = connection_for(at(server));
    ASSERT_TRUE(conn) << conn.error().text;
    ASSERT_EQ(questions.asked().size(), 1u);
    EXPECT_TRUE(std::holds_alternative<RemoteQuestion::Unencrypted>(questions.asked()[0].value));
    write_text(server.root() / "seen.txt", "x");
    auto listed = (*conn)->list("/");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].name, "seen.txt");
    // Ends the connection by the server's root text, the key the table goes by, while the server
    // of this test is still running.
    disconnect_server(at(server).root_text());
}

// A reply that says MLSD is unknown switches the object to LIST, while a failure that concerns one
// folder must not.
TEST(FtpListings, MlsdWhileItIsAnsweredThenListForGood) {
    ScriptedAnswers questions;
    {
        FakeFtp server;
        fs::create_directories(server.root() / "sub");
        // The space in the name checks that the whole rest of the line is taken as the name.
        write_text(server.root() / "a b.txt", "12345");
        auto fs = signed_in(server);
        auto listed = fs->list("/");
        ASSERT_TRUE(listed);
        ASSERT_EQ(listed->size(), 2u);
        EXPECT_EQ((*listed)[0].name, "a b.txt");
        EXPECT_EQ((*listed)[0].meta.size, 5u);
        EXPECT_TRUE((*listed)[1].meta.is_dir);
        // A missing folder: not found, and MLSD stays in use.
        auto missing = fs->list("/nope");
        ASSERT_FALSE(missing);
        EXPECT_EQ(missing.error().kind, RemoteErrorKind::NotFound);
        EXPECT_TRUE(fs->uses_mlsd());
        EXPECT_FALSE(has(server.commands(), "LIST /"));
    }
    {
        FakeFtp server(R"({"mlsd": "500 Unknown command."})");
        fs::create_directories(server.root() / "sub");
        write_text(server.root() / "sub/f", "x");
        auto fs = signed_in(server);
        auto first = fs->list("/");
        ASSERT_TRUE(first);
        ASSERT_EQ(first->size(), 1u);
        EXPECT_EQ((*first)[0].name, "sub");
        EXPECT_TRUE((*first)[0].meta.is_dir);
        EXPECT_FALSE(fs->uses_mlsd());
        ASSERT_TRUE(fs->list("/sub"));
        const auto sent = server.commands();
        // The refusal is remembered by the object: "/" is tried with MLSD once and then listed
        // with LIST, and "/sub" goes straight to LIST.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "MLSD /"), 1);
        EXPECT_FALSE(has(sent, "MLSD /sub"));
        EXPECT_TRUE(has(sent, "LIST /sub"));
    }
}

// Both listing formats have to give the same two names from equally awkward lines.
TEST(FtpListings, TheFolderItselfItsParentAndUnusableNamesAreLeftOut) {
    ScriptedAnswers questions;
    struct Case {
        const char* config;
    };
    // "deep/inner.txt" is cut to its last part, "inner.txt", while "trailing/" has nothing after
    // its slash and is dropped. The ';' in "wrong;mode" belongs to the name, because in an MLSD
    // line the facts end at the first space. Lines that don't parse are passed over without
    // failing the listing.
    const Case cases[] = {
        {R"({"machine_lines": ["type=cdir;unix.mode=755; /", "type=pdir; ..", "type=dir; .", "type=dir; ..",
             "type=file;size=3; deep/inner.txt", "type=dir; trailing/", "type=file; wrong;mode", "junk"]})"},
        {R"({"mlsd": "500 no", "unix_lines": ["total 3", "drwxr-xr-x 2 0 0 0 Jan 1 2020 .",
             "drwxr-xr-x 2 0 0 0 Jan 1 2020 ..", "-rw-r--r-- 1 0 0 3 Jan 1 2020 deep/inner.txt",
             "drwxr-xr-x 2 0 0 0 Jan 1 2020 trailing/", "-rw-r--r-- 1 0 0 0 Jan 1 2020 wrong;mode",
             "what is this"]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        FakeFtp server(c.config);
        auto fs = signed_in(server);
        auto listed = fs->list("/");
        ASSERT_TRUE(listed) << listed.error().text;
        std::vector<std::string> names;
        for (const RemoteEntry& e : *listed) names.push_back(e.name);
        EXPECT_EQ(names, (std::vector<std::string>{"inner.txt", "wrong;mode"}));
    }
}

// The first server answers MLST, so one command settles each question. The second has neither MLST
// nor MLSD, so the client has to piece the answer together from SIZE and LIST.
TEST(FtpListings, StatFallsBackFromMlstToTheListingToSize) {
    ScriptedAnswers questions;
    {
        FakeFtp server(R"({"mlst": true})");
        write_text(server.root() / "f", "abc");
        auto fs = signed_in(server);
        auto meta = fs->stat("/f");
        ASSERT_TRUE(meta);
        EXPECT_EQ(meta->size, 3u);
        EXPECT_FALSE(has(server.commands(), "MLSD /"));
        // A server that answers MLST says "550" of a missing name: that
        // stands, with no listing of the folder and no SIZE.
        auto gone = fs->stat("/none");
        ASSERT_FALSE(gone);
        EXPECT_EQ(gone.error().kind, RemoteErrorKind::NotFound);
        EXPECT_FALSE(has(server.commands(), "MLSD /"));
        EXPECT_FALSE(has(server.commands(), "SIZE /none"));
    }
    {
        FakeFtp server(R"({"mlsd": "500 no"})");
        fs::create_directories(server.root() / "a/b");
        write_text(server.root() / "a/b/f", "abcd");
        auto fs = signed_in(server);
        // The count is taken after the sign-in, so any command sent for "/" would raise it.
        const std::size_t before = server.commands().size();
        auto root = fs->stat("/");
        ASSERT_TRUE(root);
        EXPECT_TRUE(root->is_dir);
        EXPECT_EQ(server.commands().size(), before);  // "/" asks the server nothing
        auto deep = fs->stat("/a/b/f");
        ASSERT_TRUE(deep);
        EXPECT_EQ(deep->size, 4u);
        // A file is asked after by its name; a folder, which SIZE refuses,
        // through its parent's listing.
        EXPECT_TRUE(has(server.commands(), "SIZE /a/b/f"));
        EXPECT_FALSE(has(server.commands(), "LIST /a/b"));
        auto top = fs->stat("/a");
        ASSERT_TRUE(top);
        EXPECT_TRUE(top->is_dir);
        EXPECT_TRUE(has(server.commands(), "LIST /"));
        // SIZE refuses the name and the listing of "/a" doesn't hold it, so the result is
        // NotFound.
        auto gone = fs->stat("/a/none");
        ASSERT_FALSE(gone);
        EXPECT_EQ(gone.error(), (RemoteError{RemoteErrorKind::NotFound, "no such file"}));
        EXPECT_TRUE(has(server.commands(), "SIZE /a/none"));
    }
}

TEST(FtpListings, LinksSayWhereTheyPointWhenTheListingDoes) {
    const RemoteError untold{RemoteErrorKind::Unsupported, "This server doesn't say where the link points."};
    // MLSD's "type=OS.unix=symlink" (ProFTPD's) names no target: the LIST
    // line of the same item tells it, and a link neither names has none.
    const std::string symlink_only =
        R"({"machine_lines": ["type=OS.unix=symlink;size=6; bare", "type=OS.unix=symlink;size=6; mute"],
            "unix_lines": ["lrwxrwxrwx 1 0 0 6 Jan 1 2020 bare -> target"]})";
    // An empty target means that read_link has to fail with `untold`. The plain file "/target"
    // gets the same answer as "mute", the link that no LIST line explains.
    struct Case {
        std::string config, path;
        std::optional<std::string> target;
    } cases[] = {
        {R"({"mlsd": "500 no"})", "/link", "target"},
        {R"({"mlsd": "500 no"})", "/target", std::nullopt},
        {"{}", "/link", "target"},
        {symlink_only, "/bare", "target"},
        {symlink_only, "/mute", std::nullopt},
    };
    // Each case has its own server and client, because the choice between MLSD and LIST stays with
    // the FtpFs object and would carry over into the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config + " " + c.path);
        ScriptedAnswers questions;
        FakeFtp server(c.config);
        write_text(server.root() / "target", "x");
        // The link is relative, and read_link is expected to return its text as stored, "target",
        // not a path worked out from the root.
        fs::create_symlink("target", server.root() / "link");
        auto fs = signed_in(server);
        const auto got = fs->read_link(c.path);
        if (c.target) {
            ASSERT_TRUE(got) << got.error().text;
            EXPECT_EQ(*got, *c.target);
        } else {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), untold);
        }
    }
}

// One body goes through each kind of transfer in turn: whole download, resumed download, upload in
// two parts, a resume at the wrong place, and an empty upload.
TEST(FtpTransfers, DownloadsResumeWithRestAndUploadsAppendWhereTheServerEnds) {
    ScriptedAnswers questions;
    FakeFtp server;
    // Three full steps of 262144 bytes make 786432, so 1000100 bytes take at least four progress
    // calls, and a resume at 1000000 leaves a tail of 100 bytes.
    const std::string body = pattern(1000100);
    write_text(server.root() / "big", body);
    auto fs = signed_in(server);

    StringSink whole;
    std::uint64_t chunks = 0;
    // The callback gets the bytes of one step, not the running total, which would pass 262144 at
    // the second full step.
    ASSERT_TRUE(fs->download("/big", whole, [&](std::uint64_t n) {
        EXPECT_LE(n, 262144u);
        ++chunks;
        return true;
    }));
    EXPECT_EQ(whole.text, body);
    EXPECT_GE(chunks, 4u);
    // A download from the start sends no REST at all, so it also works on servers that refuse the
    // command.
    EXPECT_FALSE(has(server.commands(), "REST 0"));

    StringSink tail;
    ASSERT_TRUE(fs->download_from("/big", 1000000, tail, kGoOn));
    EXPECT_EQ(tail.text, body.substr(1000000));
    const auto sent = server.commands();
    const long rest = index_of(sent, "REST 1000000");
    ASSERT_GE(rest, 0);
    // REST comes first, then the data connection is prepared, and RETR follows at once. The offset
    // applies to the transfer that comes next, so no other transfer may slip in between.
    EXPECT_EQ(sent.at(rest + 1), "EPSV");
    EXPECT_EQ(sent.at(rest + 2), "RETR /big");

    const std::string head = body.substr(0, 600000);
    StringSource first(head);
    // The source holds 600000 bytes although the announced size is 1000100, which leaves the
    // server with a part of the file, as after a broken upload.
    ASSERT_TRUE(fs->upload("/up", first, body.size(), kGoOn));
    StringSource rest_of(body, 600000);
    // The client asks SIZE first and appends only if the answer equals the offset: here 600000 on
    // both sides.
    ASSERT_TRUE(fs->upload_from("/up", 600000, rest_of, body.size(), kGoOn));
    EXPECT_EQ(read_text(server.root() / "up"), body);
    EXPECT_TRUE(has(server.commands(), "STOR /up"));
    EXPECT_TRUE(has(server.commands(), "SIZE /up"));
    EXPECT_TRUE(has(server.commands(), "APPE /up"));

    // The server's part ends elsewhere than the caller thinks: appending
    // would corrupt the file, so the upload can't carry on part-way.
    StringSource wrong(body, 500000);
    // The file now has 1000100 bytes, not 500000, so the sizes disagree and the file must stay as
    // it was.
    auto refused = fs->upload_from("/up", 500000, wrong, body.size(), kGoOn);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, RemoteErrorKind::Unsupported);
    EXPECT_EQ(read_text(server.root() / "up"), body);

    // An empty upload opens the data connection, sends nothing, and ends.
    StringSource empty("");
    bool called = false;
    // The assignment also returns true, so the callback would let the transfer go on if it were
    // called; with no bytes to send it isn't. The file must still be created.
    ASSERT_TRUE(fs->upload("/empty", empty, 0, [&](std::uint64_t) { return called = true; }));
    EXPECT_FALSE(called);
    EXPECT_TRUE(fs::exists(server.root() / "empty"));
    EXPECT_EQ(fs::file_size(server.root() / "empty"), 0u);
}

// A refused resume must not turn into a download from byte 0, which would put the start of the
// file where the caller expects byte 10.
TEST(FtpTransfers, ARefusedRestIsUnsupportedAndTheNextOperationSignsInAfresh) {
    ScriptedAnswers questions;
    FakeFtp server(R"({"rest": "refuse"})");
    write_text(server.root() / "f", pattern(100));
    auto fs = signed_in(server);
    StringSink sink;
    auto done = fs->download_from("/f", 10, sink, kGoOn);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), (RemoteError{RemoteErrorKind::Unsupported, "502 REST is not for you."}));
    EXPECT_FALSE(has(server.commands(), "RETR /f"));
    EXPECT_EQ(server.sign_ins(), 1);
    ASSERT_TRUE(fs->list("/"));
    // The connection that refused REST was given up, so the listing needed a new one. The object
    // itself stays alive, because that sign-in worked.
    EXPECT_EQ(server.sign_ins(), 2);
    EXPECT_TRUE(fs->is_alive());
}

// What arrived before the cut must be a true beginning of the file, so that its length can serve
// as the offset to resume from.
TEST(FtpTransfers, ACutDownloadResumesToTheWholeFile) {
    ScriptedAnswers questions;
    FakeFtp server(R"({"cut_after": 700000})");
    const std::string body = pattern(1200000);
    write_text(server.root() / "f", body);
    auto fs = signed_in(server);
    StringSink sink;
    auto cut = fs->download("/f", sink, kGoOn);
    ASSERT_FALSE(cut);
    // At most, not exactly: bytes the server had sent may be lost with the connection.
    EXPECT_LE(sink.text.size(), 700000u);
    EXPECT_EQ(body.compare(0, sink.text.size(), sink.text), 0);
    // The same sink goes on where it stopped. If all 700000 bytes came through, the remaining
    // 500000 stay below the server's cut.
    ASSERT_TRUE(fs->download_from("/f", sink.text.size(), sink, kGoOn));
    EXPECT_EQ(sink.text, body);
}

TEST(FtpTransfers, AStopEndsTheTransferAndItsConnection) {
    ScriptedAnswers questions;
    FakeFtp server;
    const std::string body = pattern(2000000);
    write_text(server.root() / "f", body);
    auto fs = signed_in(server);
    StringSink sink;
    auto done = fs->download("/f", sink, [](std::uint64_t) { return false; });
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), (RemoteError{RemoteErrorKind::Interrupted, "stopped"}));
    EXPECT_FALSE(sink.text.empty());
    // The bytes of a step reach the sink before the callback is asked, so a stop at the first call
    // leaves something there, but no more than one step.
    EXPECT_LE(sink.text.size(), 262144u);
    EXPECT_EQ(body.compare(0, sink.text.size(), sink.text), 0);

    StringSource source(body);
    auto up = fs->upload("/copy", source, body.size(), [](std::uint64_t) { return false; });
    ASSERT_FALSE(up);
    EXPECT_EQ(up.error().text, "stopped");
    EXPECT_EQ(fs->idle_connections(), 0u);
    ASSERT_TRUE(fs->list("/"));
    // One sign-in for the download, one for the upload and one for this listing, as each stopped
    // transfer takes its connection with it.
    EXPECT_EQ(server.sign_ins(), 3);
}

TEST(FtpOperations, CommandsAndTheirWords) {
    ScriptedAnswers questions;
    FakeFtp server;
    write_text(server.root() / "p", "x");
    auto fs = signed_in(server);
    // 0100000 marks a regular file and isn't part of the permissions. The client drops it and
    // sends the rest in octal, 4755, keeping the set-user-ID bit.
    ASSERT_TRUE(fs->set_permissions("/p", 0104755));
    ASSERT_TRUE(fs->set_permissions("/p", 0));
    ASSERT_TRUE(fs->set_modified("/p", 0));
    // Times are sent in UTC, and one day before the epoch has to come out as 19691231000000, not
    // as an error.
    ASSERT_TRUE(fs->set_modified("/p", -86400));
    ASSERT_TRUE(fs->make_folder("/d"));
    ASSERT_TRUE(fs->rename("/d", "/e"));
    ASSERT_TRUE(fs->remove_folder("/e"));
    ASSERT_TRUE(fs->remove_file("/p"));
    const auto sent = server.commands();
    for (const char* line : {"SITE CHMOD 4755 /p", "SITE CHMOD 0 /p", "MFMT 19700101000000 /p",
                             "MFMT 19691231000000 /p", "MKD /d", "RNFR /d", "RNTO /e", "RMD /e", "DELE /p"})
        EXPECT_TRUE(has(sent, line)) << line;
    // RNTO completes the RNFR right before it, so both have to go over one connection with nothing
    // in between.
    EXPECT_EQ(index_of(sent, "RNTO /e"), index_of(sent, "RNFR /d") + 1);
    EXPECT_FALSE(fs::exists(server.root() / "p"));

    // Refusals keep their kinds, and an answered refusal keeps the connection.
    ASSERT_TRUE(fs->make_folder("/d"));
    auto twice = fs->make_folder("/d");
    ASSERT_FALSE(twice);
    // The error keeps the server's reply as its text, code included, and the kind is what callers
    // can branch on.
    EXPECT_EQ(twice.error(), (RemoteError{RemoteErrorKind::AlreadyExists, "550 /d: File exists"}));
    auto gone = fs->remove_file("/none");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind, RemoteErrorKind::NotFound);
    auto odd = fs->set_permissions("/none", 0644);
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error().kind, RemoteErrorKind::NotFound);
    EXPECT_EQ(server.sign_ins(), 1);
    // 400000000000 seconds lie beyond the year 14000, and MFMT has room for four digits of the
    // year.
    auto far = fs->set_modified("/d", 400000000000);
    ASSERT_FALSE(far);
    EXPECT_EQ(far.error().kind, RemoteErrorKind::Unsupported);
}

TEST(FtpOperations, DataGoesToTheServerWhateverAddressPasvNames) {
    ScriptedAnswers questions;
    FakeFtp server(R"({"epsv": false, "pasv_host": "127.0.0.2"})");
    write_text(server.root() / "f", "hello");
    auto fs = signed_in(server);
    StringSink sink;
    ASSERT_TRUE(fs->download("/f", sink, kGoOn));
    EXPECT_EQ(sink.text, "hello");
    ASSERT_TRUE(fs->list("/"));
    const auto sent = server.commands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "EPSV"), 1);  // refused once, then PASV only
    // One for the download and one for the listing, as each transfer needs a data connection of
    // its own.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "PASV"), 2);
}

TEST(FtpConnections, FourOperationsAtOnceOpenFourAndKeepThree) {
    ScriptedAnswers questions;
    // The delay makes all four listings overlap, so none can take over a connection that another
    // has finished with.
    FakeFtp server(R"({"list_delay": 0.6})");
    auto fs = signed_in(server);
    std::barrier start(4);
    std::vector<std::thread> workers;
    std::atomic<int> listed{0};
    for (int i = 0; i < 4; ++i)
        workers.emplace_back([&] {
            start.arrive_and_wait();
            if (fs->list("/")) ++listed;
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(listed.load(), 4);
    // The connection from signed_in serves one of the listings, and the other three open their
    // own.
    EXPECT_EQ(server.sign_ins(), 4);
    // Three idle connections are kept for later use; the fourth is closed when its listing ends.
    EXPECT_EQ(fs->idle_connections(), 3u);
    EXPECT_TRUE(fs->is_alive());
}

TEST(FtpConnections, ARefusedExtraSignInMarksTheObjectDead) {
    ScriptedAnswers questions;
    // The sign-in of the first connection uses up the one allowed, so the second listing can't get
    // its own.
    FakeFtp server(R"({"max_logins": 1, "list_delay": 0.6})");
    auto fs = signed_in(server);
    std::barrier start(2);
    RemoteResult<std::vector<RemoteEntry>> results[2];
    std::thread a([&] {
        start.arrive_and_wait();
        results[0] = fs->list("/");
    });
    start.arrive_and_wait();
    results[1] = fs->list("/");
    // Each thread writes its own element of `results`, and both may be read once the other thread
    // has ended.
    a.join();
    // Either thread may get hold of the signed-in connection, so the test counts the successes
    // instead of naming the winner.
    const int ok = (results[0] ? 1 : 0) + (results[1] ? 1 : 0);
    EXPECT_EQ(ok, 1);
    const auto& failed = results[0] ? results[1] : results[0];
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), (RemoteError{RemoteErrorKind::PermissionDenied, "127.0.0.1 didn't accept the sign-in."}));
    // The object reports itself dead after a refused extra sign-in, even while the first
    // connection still answers.
    EXPECT_FALSE(fs->is_alive());
    // Its other connection still works.
    EXPECT_TRUE(fs->list("/"));
}

TEST(FtpConnections, AnIdleConnectionTheServerClosedIsReplacedUnnoticed) {
    ScriptedAnswers questions;
    // The two configurations differ in idle_reply, so that the client has to recover from both
    // ways of being closed.
    for (const char* config : {R"({"idle_close": 1.0})", R"({"idle_close": 1.0, "idle_reply": false})"}) {
        SCOPED_TRACE(config);
        FakeFtp server(config);
        auto fs = signed_in(server);
        ASSERT_TRUE(fs->list("/"));
        // Waits for the server's own log line instead of a fixed time, so the next listing is sure
        // to meet a connection that is already closed.
        ASSERT_TRUE(testing::wait_until(
            [&] {
                const auto log = server.log();
                return std::any_of(log.begin(), log.end(), [](const std::string& l) { return l.ends_with(" (closed: idle)"); });
            },
            std::chrono::seconds(10)));
        auto again = fs->list("/");
        ASSERT_TRUE(again) << again.error().text;
        EXPECT_EQ(server.sign_ins(), 2);
        // Tried again as it was, not taken for a server without MLSD.
        const auto sent = server.commands();
        EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const std::string& c) { return c.starts_with("LIST"); }), 0);
        EXPECT_TRUE(fs->is_alive());
    }
}

TEST(FtpBadServers, SilenceAndEndlessAnswersEndInTimeWithASentence) {
    ScriptedAnswers questions;
    // Cuts the time limit to 700 ms and keeps the old value. The limit is shared by all FTP
    // connections of the process, so the destructor puts it back, also when an ASSERT leaves the
    // test early.
    struct Limits {
        int before = ftp_time_limits().idle_ms.exchange(700);
        ~Limits() { ftp_time_limits().idle_ms = before; }
    } limits;
    {
        FakeFtp server(R"({"silent_on": "MKD"})");
        auto fs = signed_in(server);
        const auto started = std::chrono::steady_clock::now();
        auto quiet = fs->make_folder("/d");
        ASSERT_FALSE(quiet);
        EXPECT_EQ(quiet.error(), (RemoteError{RemoteErrorKind::TimedOut, "The server didn't answer in time."}));
        // Far above the limit of 0.7 seconds, so a slow machine passes, while a client that
        // ignored the limit would not.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        // That connection is dropped; the next operation works on a new one.
        EXPECT_TRUE(fs->list("/"));
        EXPECT_EQ(server.sign_ins(), 2);
    }
    {
        FakeFtp server(R"({"flood_on": "RMD"})");
        auto fs = signed_in(server);
        auto flood = fs->remove_folder("/d");
        ASSERT_FALSE(flood);
        // An endless answer keeps data coming, so the idle limit can't end it; a limit on the
        // answer's size does.
        EXPECT_EQ(flood.error(), (RemoteError{RemoteErrorKind::Other, "The server's answer is too large."}));
    }
    {
        // Silence during the sign-in has to end ftp_connect itself, with no object to fall back
        // on.
        FakeFtp server(R"({"silent_on": "USER"})");
        auto fs = ftp_connect(at(server));
        ASSERT_FALSE(fs);
        EXPECT_EQ(fs.error().kind, RemoteErrorKind::TimedOut);
    }
}

TEST(FtpBadServers, NoServerAtTheAddress) {
    ScriptedAnswers questions;
    // Finds a port with no listener: the server takes a free one, its number is read, and the
    // server stops when the lambda returns.
    const std::uint16_t closed = [] {
        FakeFtp gone;
        return gone.port();
    }();
    auto refused = ftp_connect(ServerPath{"", "127.0.0.1", closed, RemoteKind::Ftp, "/"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, RemoteErrorKind::ConnectionRefused);
    // The ending .invalid is reserved and never resolves, so this fails at the name lookup, before
    // any connection is tried.
    auto unknown = ftp_connect(ServerPath{"", "no-such-host.invalid", 21, RemoteKind::Ftp, "/"});
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), (RemoteError{RemoteErrorKind::NotFound, "Couldn't find no-such-host.invalid."}));
}

TEST(FtpSignIn, ABracketedIpv6AddressIsReachedWithoutItsBrackets) {
    ScriptedAnswers questions;
    FakeFtp server(R"({"ipv6": true})");
    // Port 0 means the server couldn't listen on ::1, as on a machine without IPv6.
    if (!server.port()) QUILL_SKIP_OR_FAIL() << "no IPv6 loopback here";
    write_text(server.root() / "six", "v6");
    auto fs = ftp_connect(ServerPath{"", "[::1]", server.port(), RemoteKind::Ftp, "/"});
    ASSERT_TRUE(fs) << fs.error().text;
    StringSink sink;
    ASSERT_TRUE((*fs)->download("/six", sink, kGoOn));
    EXPECT_EQ(sink.text, "v6");
}

TEST(FtpConnections, ANameHoldingALineBreakNeverReachesTheServer) {
    ScriptedAnswers questions;
    FakeFtp server;
    write_text(server.root() / "keep", "x");
    auto fs = signed_in(server);
    const std::size_t before = server.commands().size();
    // Sent as it is, the first name would reach the server as two commands, the second deleting
    // "keep". The last one needs an explicit length, because a plain conversion would stop at the
    // zero byte and leave "/a".
    for (const std::string& bad : {std::string("/keep\r\nDELE /keep"), std::string("/a\nb"),
                                   std::string("/a\0b", 5)}) {
        EXPECT_EQ(fs->remove_file(bad).error().kind, RemoteErrorKind::InvalidInput);
        EXPECT_EQ(fs->list(bad).error().kind, RemoteErrorKind::InvalidInput);
        // Here the new name is the bad one. Both names have to be checked before RNFR goes out, or
        // the unchanged command count below would fail.
        EXPECT_EQ(fs->rename("/keep", bad).error().kind, RemoteErrorKind::InvalidInput);
        StringSink sink;
        EXPECT_EQ(fs->download(bad, sink, kGoOn).error().kind, RemoteErrorKind::InvalidInput);
    }
    EXPECT_EQ(server.commands().size(), before);
    EXPECT_TRUE(fs::exists(server.root() / "keep"));
    // The refusal came from the client's own check, so it says nothing about the server and must
    // not switch listings to LIST.
    EXPECT_TRUE(fs->uses_mlsd());
}

}  // namespace
}  // namespace quill
