// The SFTP client against a scripted server on a socket pair: what goes on
// the wire for each operation, pipelined listings and transfers, limits,
// time-outs, and a hostile server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>

#include "fsys/sftp/scripted_server.hpp"

namespace quill {
namespace {

using testing::Request;
using testing::ScriptedServer;

// Bytes are appended in the order of the write calls, with no offset involved, so comparing
// `bytes` with the source also proves that a download delivered its blocks in file order.
// Successive downloads into one sink accumulate.
struct StringSink final : ByteSink {
    std::string bytes;
    RemoteResult<void> write(std::span<const std::byte> b) override {
        bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
        return {};
    }
};

// `at` stays within `bytes`, because each read advances it by at most what is left. The
// subtraction in read() therefore cannot wrap, and an exhausted source keeps returning 0, its end
// mark. `piece` caps a single read, so a test can hand out less than the caller's buffer holds,
// and `reads` shows whether an upload touched the source at all.
struct StringSource final : ByteSource {
    std::string bytes;
    std::size_t at = 0, piece = SIZE_MAX;
    int reads = 0;
    RemoteResult<std::size_t> read(std::span<std::byte> out) override {
        ++reads;
        const std::size_t n = std::min({out.size(), bytes.size() - at, piece});
        std::memcpy(out.data(), bytes.data() + at, n);
        at += n;
        return n;
    }
};

// The fixed seed gives the same bytes on each run, so a failure can be repeated. Pseudo-random
// content also makes a swapped, lost or doubled block show up in a comparison, which a file of one
// repeated letter would hide.
std::string pattern(std::size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    std::mt19937 random(seed);
    for (auto& c : s) c = static_cast<char>(random());
    return s;
}

// ---- session set-up ----

TEST(SftpVersion, ExtensionsCountOnlyWithTheirVersionText) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> offered;
        bool hardlink, fsync, statvfs, expand, limits;
    };
    // An extension counts when both its name and its version text match: statvfs needs "2", the
    // others "1". The second row offers three known names with the wrong version, so all flags
    // stay false. The last row is a server that offers nothing.
    const std::vector<Case> cases{
        {{{"hardlink@openssh.com", "1"}, {"fsync@openssh.com", "1"}, {"statvfs@openssh.com", "2"},
          {"expand-path@openssh.com", "1"}, {"limits@openssh.com", "1"}},
         true, true, true, true, true},
        {{{"statvfs@openssh.com", "1"}, {"hardlink@openssh.com", "2"}, {"limits@openssh.com", "2"}},
         false, false, false, false, false},
        {{}, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        ScriptedServer server;
        server.extensions = c.offered;
        auto s = server.session();
        const auto& e = s->extensions();
        EXPECT_EQ(e.hardlink, c.hardlink);
        EXPECT_EQ(e.fsync, c.fsync);
        EXPECT_EQ(e.statvfs, c.statvfs);
        EXPECT_EQ(e.expand_path, c.expand);
        EXPECT_EQ(e.limits, c.limits);
    }
}

TEST(SftpVersion, NoVersionAnswerRunsOutOfTime) {
    ScriptedServer server;
    server.send_version = false;
    sftp::SessionSettings settings;
    settings.request_limit = std::chrono::milliseconds(300);
    auto s = server.session(settings, false);
    // The session comes back unstarted here, so the clock can be read before start() begins to
    // wait. The check below is a lower bound: it catches a time-out that fires early, while a slow
    // machine may take longer than 300 ms without failing the test.
    const auto started_at = sftp::Clock::now();
    auto started = s->start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().wording(), "Timeout");
    EXPECT_GE(sftp::Clock::now() - started_at, std::chrono::milliseconds(300));
}

TEST(SftpLimits, LimitsShapeReadsAndWrites) {
    struct Case {
        sftp::ServerLimits limits;
        std::uint32_t read, write_with_8_byte_handle;
    };
    // A packet limit is reduced by the fixed fields around the data. A data answer has 13 such
    // bytes (length, type, id, data length), so 65536 gives reads of 65523. A write has 25
    // (length, type, id, handle length, offset, data length) plus the handle, so 1024 with an
    // 8-byte handle leaves 991. Zero means no limit was stated and the client's own sizes hold:
    // 262144 for a read packet, 32768 for a write packet. The larger packet limit in the first row
    // does not raise the write size.
    const std::vector<Case> cases{
        {{65536, 0, 0, 0}, 65523, 32768 - 25 - 8},
        {{0, 0, 0, 0}, 262144 - 13, 32768 - 25 - 8},
        {{0, 10000, 5000, 0}, 10000, 5000},
        {{1024, 0, 0, 0}, 1011, 1024 - 25 - 8},
    };
    for (const auto& c : cases) {
        ScriptedServer server;
        server.limits = c.limits;
        auto s = server.session();
        ASSERT_TRUE(s->ask_limits());
        EXPECT_EQ(s->read_size(), c.read);
        EXPECT_EQ(s->write_size(8), c.write_with_8_byte_handle);
    }
}

TEST(SftpLimits, ReadsOnTheWireAskForTheLimitedSize) {
    ScriptedServer server;
    server.limits = sftp::ServerLimits{65536, 0, 0, 0};
    // The file is exactly five full reads long, so there is no short tail. Any read sent at or
    // past the end must still ask for 65523 bytes, since the loop below checks each Read request.
    server.files["/big"].bytes = pattern(65523 * 5);
    auto fs = server.backend();
    StringSink sink;
    ASSERT_TRUE(fs->download("/big", sink, nullptr));
    EXPECT_EQ(sink.bytes, server.files["/big"].bytes);
    for (const Request& r : server.requests_of(sftp::Read)) EXPECT_EQ(r.length, 65523u);
}

TEST(SftpLimits, AFailedLimitsAnswerFailsTheRequest) {
    ScriptedServer server;
    server.limits_fail = true;
    auto s = server.session();
    auto asked = s->ask_limits();
    ASSERT_FALSE(asked);
    EXPECT_EQ(asked.error().wording(), "Failure: no limits here");
}

TEST(SftpLimits, HandleLimitRefusesBeforeSending) {
    ScriptedServer server;
    server.limits = sftp::ServerLimits{0, 0, 0, 1};
    server.files["/a"].bytes = "x";
    auto fs = server.backend();
    // This takes the single handle the server allows and keeps it open. The callback writes the
    // fields that follow the request id: path, open flags and attributes.
    auto held = fs->main_session().open_handle(sftp::Open, [](sftp::PacketWriter& w) {
        w.str("/a").u32(sftp::OpenRead).attrs({});
    });
    ASSERT_TRUE(held);
    // Counted before the refused call, so that the comparison after it proves the client turned
    // the listing down itself and no Opendir went out.
    const auto opens_before = server.requests_of(sftp::Opendir).size();
    auto listed = fs->list("/");
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error(), (RemoteError{RemoteErrorKind::Other, "Limit exceeded: Handle limit reached"}));
    EXPECT_EQ(server.requests_of(sftp::Opendir).size(), opens_before);
    StringSink sink;
    EXPECT_EQ(fs->download("/a", sink, nullptr).error().text, "Limit exceeded: Handle limit reached");
    // Closing the handle has to give its place back. If the count were not lowered, the download
    // that follows would be refused like the one before.
    ASSERT_TRUE(fs->main_session().close_handle(*held));
    EXPECT_TRUE(fs->download("/a", sink, nullptr));
}

// ---- errors ----

TEST(SftpErrors, FailuresBecomeRemoteErrors) {
    using F = sftp::Failure;
    using K = RemoteErrorKind;
    struct Case {
        F failure;
        RemoteError expected;
    };
    // Codes 2 and 3 decide the kind by themselves. Code 4 is a general failure, so its text is
    // searched too, whatever the letter case: "No Such File here" becomes NotFound. A status
    // without text falls back to the wording of its code, as in "Failure: ", except for the kinds
    // that already say what happened, which keep the empty text.
    const std::vector<Case> cases{
        {F::status(2, ""), {K::NotFound, ""}},
        {F::status(2, "gone"), {K::NotFound, "gone"}},
        {F::status(3, "nope"), {K::PermissionDenied, "nope"}},
        {F::status(4, "No Such File here"), {K::NotFound, "No Such File here"}},
        {F::status(4, ""), {K::Other, "Failure: "}},
        {F::status(8, ""), {K::Other, "Operation unsupported: "}},
        {F::of(F::Kind::Timeout), {K::Other, "Timeout"}},
        {F::of(F::Kind::Io, "the connection closed"), {K::Other, "I/O: the connection closed"}},
        {F::of(F::Kind::Limit, "Handle limit reached"), {K::Other, "Limit exceeded: Handle limit reached"}},
        {F::of(F::Kind::UnexpectedPacket), {K::Other, "Unexpected packet"}},
        {F::of(F::Kind::Unexpected, "no file"), {K::Other, "no file"}},
    };
    for (const auto& c : cases) EXPECT_EQ(sftp_error(c.failure), c.expected) << c.failure.wording();
}

TEST(SftpErrors, AnswersWithoutANameSayNoFile) {
    ScriptedServer server;
    server.empty_names_for_realpath = true;
    auto fs = server.backend();
    // Both calls take their result from the first name in the answer. A well-formed answer with
    // zero names must therefore become an error and not an empty path or a read past the end of
    // the list.
    EXPECT_EQ(fs->start_folder().error(), (RemoteError{RemoteErrorKind::Other, "no file"}));
    EXPECT_EQ(fs->read_link("/l").error(), (RemoteError{RemoteErrorKind::Other, "no file"}));
}

TEST(SftpErrors, ALateAnswerToATimedOutRequestIsDropped) {
    ScriptedServer server;
    std::optional<std::uint32_t> held;
    // Returning true tells the server that the test has dealt with the request, and false lets the
    // scripted answer go out. Returning true without sending anything, as for "/slow", leaves the
    // request unanswered until the client's limit runs out.
    server.intercept = [&](const Request& q, ScriptedServer& s) {
        if (q.type == sftp::Lstat && q.path == "/slow") {
            held = q.id;
            return true;
        }
        if (q.type == sftp::Lstat && q.path == "/next" && held) {
            // The late answer first, then the right one.
            s.send_raw(std::move(sftp::PacketWriter(sftp::Attrs).u32(*held).attrs({.size = 111})).finish());
            s.send_raw(std::move(sftp::PacketWriter(sftp::Attrs).u32(q.id).attrs({.size = 222})).finish());
            return true;
        }
        return false;
    };
    sftp::SessionSettings settings;
    settings.request_limit = std::chrono::milliseconds(200);
    auto main = server.session(settings);
    // Only the main session is given, so both stat calls share one connection and the late answer
    // arrives on the session that is waiting for the next one.
    SftpFs fs(main, nullptr, nullptr, nullptr);
    auto slow = fs.stat("/slow");
    ASSERT_FALSE(slow);
    EXPECT_EQ(slow.error().text, "Timeout");
    auto next = fs.stat("/next");
    ASSERT_TRUE(next) << next.error().text;
    // 222 is the size sent under the second id, 111 the one sent under the timed-out id. The
    // session has to remember ids it gave up on: an answer to an id it never used ends the
    // connection, as the damaged packet cases further down show.
    EXPECT_EQ(next->size, 222u);
    EXPECT_TRUE(fs.is_alive());
}

TEST(SftpErrors, AClosedPeerMakesTheConnectionDeadBeforeAnyRequest) {
    ScriptedServer server;
    auto fs = server.backend();
    EXPECT_TRUE(fs->is_alive());
    server.close_connection();
    // The closed socket is noticed when the session reads from it, so pump() is called without any
    // request being made. The loop allows about a second (100 rounds of 10 ms) and stops as soon
    // as the session is seen to be dead.
    for (int i = 0; i < 100 && fs->is_alive(); ++i) {
        fs->main_session().pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(fs->is_alive());
    EXPECT_FALSE(fs->stat("/"));
}

// ---- item changes ----

TEST(SftpChanges, AttributesOnTheWire) {
    ScriptedServer server;
    auto fs = server.backend();
    ASSERT_TRUE(fs->set_permissions("/a", 0100755));
    ASSERT_TRUE(fs->set_permissions("/b", 04755));
    // This is 2 to the power of 32, one more than the protocol's 32-bit seconds can hold. It is
    // expected on the wire as 0 for both times.
    ASSERT_TRUE(fs->set_modified("/c", 4294967296LL));
    ASSERT_TRUE(fs->set_modified("/d", 1700000000));
    ASSERT_TRUE(fs->make_folder("/e"));
    // Mode and time together are one request.
    ASSERT_TRUE(fs->set_permissions_and_modified("/f", 0100644, 1700000001));
    const auto sets = server.requests_of(sftp::Setstat);
    ASSERT_EQ(sets.size(), 5u);
    // `body` starts after the request id. Setstat and Mkdir both begin with the path, followed by
    // the attribute flags, so one helper reads the two kinds of request.
    auto flags_of = [](const Request& r) {
        std::uint32_t flags = 0;
        sftp::PacketReader in(r.body);
        std::string path;
        in.str(path);
        in.u32(flags);
        return flags;
    };
    // 0x04 announces permissions and 0x08 the two times, so 0x0C below means both travel in one
    // packet. The file type bits are removed before sending (0100755 goes out as 0755), while the
    // set-user-id bit of 04755 stays. Access time is filled with the modification time because the
    // protocol has a single flag for the pair.
    EXPECT_EQ(flags_of(sets[0]), 0x04u);
    EXPECT_EQ(sets[0].attrs.permissions, 0755u);
    EXPECT_EQ(sets[1].attrs.permissions, 04755u);
    EXPECT_EQ(flags_of(sets[2]), 0x08u);
    EXPECT_EQ(sets[2].attrs.mtime, 0u);
    EXPECT_EQ(sets[2].attrs.atime, 0u);
    EXPECT_EQ(sets[3].attrs.atime, 1700000000u);
    EXPECT_EQ(sets[3].attrs.mtime, 1700000000u);
    EXPECT_EQ(flags_of(sets[4]), 0x0Cu);
    EXPECT_EQ(sets[4].attrs.permissions, 0644u);
    EXPECT_EQ(sets[4].attrs.mtime, 1700000001u);
    const auto made = server.requests_of(sftp::Mkdir);
    ASSERT_EQ(made.size(), 1u);
    // No attributes go with the new folder, which leaves its mode to the server.
    EXPECT_EQ(flags_of(made[0]), 0u);
}

TEST(SftpChanges, OneRequestEach) {
    ScriptedServer server;
    server.files["/x"].bytes = "1";
    server.files["/y"].bytes = "2";
    auto fs = server.backend();
    auto refused = fs->rename("/x", "/y");
    ASSERT_FALSE(refused);
    // A refusal that says the name is taken reads as "already exists".
    EXPECT_EQ(refused.error(), (RemoteError{RemoteErrorKind::AlreadyExists, "File exists"}));
    ASSERT_TRUE(fs->rename("/x", "/z"));
    // Two requests: the refused rename and the one that worked. Together with the single Remove
    // below, which is for "/z", this shows that a refused rename is neither retried nor cleared by
    // deleting the file in the way.
    EXPECT_EQ(server.requests_of(sftp::Rename).size(), 2u);
    ASSERT_TRUE(fs->remove_file("/z"));
    ASSERT_TRUE(fs->remove_folder("/f"));
    EXPECT_EQ(server.requests_of(sftp::Remove).size(), 1u);
    EXPECT_EQ(server.requests_of(sftp::Rmdir).size(), 1u);
    EXPECT_EQ(*fs->start_folder(), "/home/u");
}

// ---- facts and listings ----

TEST(SftpMeta, AttributesToFacts) {
    struct Case {
        sftp::FileAttrs attrs;
        RemoteMeta meta;
    };
    // The high mode bits choose the flags and the rest become the permissions: 040755 is a folder
    // with 0755. Without a mode no flag is set. A modification time of 0 leaves `modified` at its
    // default, and 4000000000, which is above the signed 32-bit range, must come through as a
    // positive number. Access time has no place in the result.
    const std::vector<Case> cases{
        {{}, {}},
        {{.size = 5, .permissions = 0100644, .mtime = 0}, {.permissions = 0644, .size = 5}},
        {{.permissions = 040755}, {.permissions = 0755, .is_dir = true}},
        {{.permissions = 0120777}, {.permissions = 0777, .is_link = true}},
        // A socket, a block device and a FIFO: none is ever opened.
        {{.permissions = 0140755}, {.permissions = 0755, .is_special = true}},
        {{.permissions = 060644}, {.permissions = 0644, .is_special = true}},
        {{.permissions = 010644}, {.permissions = 0644, .is_special = true}},
        {{.uid = 7, .gid = 8, .atime = 1, .mtime = 4000000000u},
         {.uid = 7, .gid = 8, .modified = 4000000000LL}},
    };
    for (const auto& c : cases) EXPECT_EQ(sftp_meta(c.attrs), c.meta);
}

TEST(SftpList, AnEmptyFolderSendsSixteenReaddirsThenClose) {
    ScriptedServer main_server, list_server;
    list_server.folders.insert("/empty");
    auto fs = main_server.backend(&list_server);
    auto listed = fs->list("/empty");
    ASSERT_TRUE(listed) << listed.error().text;
    EXPECT_TRUE(listed->empty());
    const auto sent = list_server.requests();
    // One Opendir, sixteen Readdirs and one Close. The reads are sent ahead without waiting for
    // the first answer, so even an empty folder costs all sixteen. The end-of-folder answers must
    // not lead to further reads, and Close comes last because the reads still need the handle.
    ASSERT_EQ(sent.size(), 18u);
    EXPECT_EQ(sent[0].type, sftp::Opendir);
    for (int i = 1; i <= 16; ++i) EXPECT_EQ(sent[i].type, sftp::Readdir);
    EXPECT_EQ(sent[17].type, sftp::Close);
    EXPECT_TRUE(main_server.requests_of(sftp::Opendir).empty());
}

TEST(SftpList, ManyBatchesListOnceEach) {
    ScriptedServer main_server, list_server;
    list_server.readdir_batch = 7;
    // Batches of 7 turn 500 files into 72 answers, the last holding 3 names. That is far more than
    // sixteen requests, so the client has to keep sending new reads as answers come in.
    for (int i = 0; i < 500; ++i) list_server.files["/d/f" + std::to_string(i)].bytes = "x";
    list_server.folders.insert("/d");
    auto fs = main_server.backend(&list_server);
    auto listed = fs->list("/d");
    ASSERT_TRUE(listed);
    std::set<std::string> names;
    for (auto& e : *listed) names.insert(e.name);
    // The list size catches lost entries, and the set size catches a doubled entry that makes up
    // for a lost one.
    EXPECT_EQ(listed->size(), 500u);
    EXPECT_EQ(names.size(), 500u);
}

TEST(SftpList, AFailureOnTheThirdBatchFallsBackToThePlainRead) {
    ScriptedServer main_server, list_server;
    for (auto* s : {&main_server, &list_server}) {
        s->readdir_batch = 10;
        s->folders.insert("/d");
        for (int i = 0; i < 100; ++i) s->files["/d/f" + std::to_string(i)].bytes = "x";
    }
    list_server.fail_readdir_on = 3;
    auto fs = main_server.backend(&list_server);
    auto listed = fs->list("/d");
    ASSERT_TRUE(listed) << listed.error().text;
    // Two batches, 20 names, had already arrived when the third failed. They must be thrown away
    // before the plain read on the main session starts, or the result would hold 120 entries. The
    // handle on the listing session still has to be closed after the failure, which the last check
    // covers.
    EXPECT_EQ(listed->size(), 100u);
    EXPECT_EQ(main_server.requests_of(sftp::Opendir).size(), 1u);
    EXPECT_EQ(list_server.requests_of(sftp::Close).size(), 1u);
}

TEST(SftpList, NotFoundAndDeniedPassThroughOthersTryThePlainRead) {
    struct Case {
        std::uint32_t code;
        RemoteErrorKind kind;
        std::size_t plain_reads;
    };
    // Codes 2 and 3 are final answers that a second attempt would not change, so the main session
    // is left alone. Code 4 says too little, so the folder is read again there, and that attempt's
    // own error is the one reported: the main server has no "/file" and answers "No such file".
    for (const Case c : {Case{2, RemoteErrorKind::NotFound, 0}, Case{3, RemoteErrorKind::PermissionDenied, 0},
                         Case{4, RemoteErrorKind::Other, 1}}) {
        ScriptedServer main_server, list_server;
        list_server.intercept = [&](const Request& q, ScriptedServer& s) {
            if (q.type != sftp::Opendir) return false;
            s.reply_status(q.id, c.code, "refused");
            return true;
        };
        auto fs = main_server.backend(&list_server);
        auto listed = fs->list("/file");
        ASSERT_FALSE(listed);
        if (c.plain_reads == 0) EXPECT_EQ(listed.error(), (RemoteError{c.kind, "refused"}));
        else EXPECT_EQ(listed.error(), (RemoteError{RemoteErrorKind::NotFound, "No such file"}));
        EXPECT_EQ(main_server.requests_of(sftp::Opendir).size(), c.plain_reads);
    }
}

TEST(SftpList, DotsGoLinksToFoldersAreFolders) {
    auto fill = [](ScriptedServer& s) {
        s.folders.insert("/d");
        s.folders.insert("/d/sub");
        s.files["/d/..."].bytes = "a";
        s.files["/d/.x"].bytes = "b";
        s.files["/d/tofolder"].link_to = "/d/sub";
        s.files["/d/tofile"].link_to = "/d/.x";
        s.files["/d/dangling"].link_to = "/nowhere";
        s.files["/d/tolink"].link_to = "/d/tofolder";
        // The first batch holds only "." and "..".
        s.intercept = [](const Request& q, ScriptedServer& server) {
            // The request is already on record when the intercept runs, so a count of 1 means this
            // is the first Readdir. Its batch is empty once the two dot entries are dropped, and
            // the listing has to go on instead of taking that for the end.
            if (q.type != sftp::Readdir || server.requests_of(sftp::Readdir).size() != 1) return false;
            server.send_raw(std::move(sftp::PacketWriter(sftp::Name).u32(q.id).u32(2).str(".").str("")
                                          .attrs({.permissions = 040755}).str("..").str("")
                                          .attrs({.permissions = 040755})).finish());
            return true;
        };
    };
    for (bool with_list_session : {true, false}) {
        ScriptedServer main_server, list_server;
        fill(main_server);
        fill(list_server);
        auto fs = with_list_session ? main_server.backend(&list_server) : main_server.backend();
        auto listed = fs->list("/d");
        ASSERT_TRUE(listed) << listed.error().text;
        std::map<std::string, RemoteMeta> by_name;
        for (auto& e : *listed) by_name[e.name] = e.meta;
        // One folder, two plain files and four links. The names "..." and ".x" begin with a dot
        // but are ordinary entries, so the filter has to compare the whole name.
        EXPECT_EQ(by_name.size(), 7u);
        EXPECT_FALSE(by_name.contains("."));
        EXPECT_FALSE(by_name.contains(".."));
        EXPECT_TRUE(by_name.contains("..."));
        EXPECT_TRUE(by_name.contains(".x"));
        EXPECT_TRUE(by_name["tofolder"].is_dir && by_name["tofolder"].is_link);
        // This link leads to another link and only then to a folder, so the flag must come from a
        // Stat, which follows the whole chain. The dangling link makes that Stat fail, which must
        // leave it a plain link and not fail the listing.
        EXPECT_TRUE(by_name["tolink"].is_dir && by_name["tolink"].is_link);
        EXPECT_TRUE(!by_name["tofile"].is_dir && by_name["tofile"].is_link);
        EXPECT_TRUE(!by_name["dangling"].is_dir && by_name["dangling"].is_link);
        EXPECT_TRUE(by_name["sub"].is_dir && !by_name["sub"].is_link);
        // Link checks go on the listing session when there is one.
        EXPECT_EQ(list_server.requests_of(sftp::Stat).size(), with_list_session ? 4u : 0u);
        EXPECT_EQ(main_server.requests_of(sftp::Stat).size(), with_list_session ? 0u : 4u);
    }
}

TEST(SftpList, LinkPathsJoinTheFolderAsPassed) {
    struct Case {
        std::string folder, expected;
    };
    // Exactly one slash goes between folder and name: "/a/" and "/a" both give "/a/l". An empty
    // folder gives "/l", the same as the root.
    for (const Case& c : {Case{"/", "/l"}, Case{"/a/", "/a/l"}, Case{"/a", "/a/l"}, Case{"", "/l"}}) {
        ScriptedServer main_server, list_server;
        // Opendir is answered for whatever path arrives, so even the empty one can be listed. Just
        // the first Readdir yields the link, and the others, sent ahead, get the end of the
        // folder. Stat and Close fall through to the scripted answers.
        list_server.intercept = [](const Request& q, ScriptedServer& s) {
            if (q.type == sftp::Opendir) {
                s.send_raw(std::move(sftp::PacketWriter(sftp::Handle).u32(q.id).str("h")).finish());
                return true;
            }
            if (q.type == sftp::Readdir) {
                if (s.requests_of(sftp::Readdir).size() == 1)
                    s.send_raw(std::move(sftp::PacketWriter(sftp::Name).u32(q.id).u32(1).str("l").str("")
                                             .attrs({.permissions = 0120777})).finish());
                else
                    s.reply_status(q.id, sftp::StatusEof);
                return true;
            }
            return false;
        };
        auto fs = main_server.backend(&list_server);
        ASSERT_TRUE(fs->list(c.folder));
        const auto stats = list_server.requests_of(sftp::Stat);
        ASSERT_EQ(stats.size(), 1u);
        EXPECT_EQ(stats[0].path, c.expected) << c.folder;
    }
}

TEST(SftpList, ATimedOutListingSessionIsLeftForThePlainRead) {
    ScriptedServer main_server, list_server;
    main_server.folders.insert("/d");
    main_server.files["/d/a"].bytes = "1";
    list_server.silent = true;
    auto main = main_server.session();
    sftp::SessionSettings quick;
    quick.request_limit = std::chrono::milliseconds(200);
    // The short limit applies to the listing session alone. The main session keeps the default
    // settings, so the plain read that follows the time-out is not hurried.
    SftpFs fs(main, list_server.session(quick), nullptr, nullptr);
    auto first = fs.list("/d");
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_EQ(first->size(), 1u);
    EXPECT_FALSE(fs.has_list_session());
    ASSERT_TRUE(fs.list("/d"));
    // The count stays at 1 after two listings: the session that timed out was given up on the
    // first call, so the second one does not wait out the limit again.
    EXPECT_EQ(list_server.requests_of(sftp::Opendir).size(), 1u);
}

TEST(SftpStat, LinksKeepTheirOwnFactsAndTakeTheFolderFlag) {
    ScriptedServer server;
    server.folders.insert("/sub");
    server.files["/l"].link_to = "/sub";
    server.files["/l"].bytes = "/sub";
    server.files["/dead"].link_to = "/nothing";
    auto fs = server.backend();
    auto l = fs->stat("/l");
    ASSERT_TRUE(l);
    EXPECT_TRUE(l->is_dir && l->is_link);
    // Four is the length of the link's own text, "/sub". Size and link flag describe the link
    // itself, while the folder flag is taken from its target. A missing target, as with "/dead",
    // just leaves that flag unset.
    EXPECT_EQ(l->size, 4u);
    auto dead = fs->stat("/dead");
    ASSERT_TRUE(dead);
    EXPECT_TRUE(dead->is_link && !dead->is_dir);
    EXPECT_EQ(fs->stat("/missing").error(), (RemoteError{RemoteErrorKind::NotFound, "No such file"}));
}

// ---- transfers ----

TEST(SftpDownload, ShortAnswersOutOfOrderStayByteIdentical) {
    ScriptedServer server;
    // Answers carry at most 32768 bytes, so a full read of 262131 needs eight of them: seven of
    // 32768 and one of 32755. The client has to ask again for each missing rest and put it in the
    // right place, while the answers also arrive in reversed groups of four.
    server.read_cap = 32768;
    server.reverse_reads = 4;
    const std::string content = pattern(5 * 1000 * 1000 + 17);
    server.files["/five"].bytes = content;
    auto fs = server.backend();
    StringSink sink;
    std::uint64_t sum = 0, biggest = 0;
    auto done = fs->download("/five", sink, [&](std::uint64_t n) {
        sum += n;
        biggest = std::max(biggest, n);
        return true;
    });
    ASSERT_TRUE(done) << done.error().text;
    EXPECT_EQ(sink.bytes.size(), content.size());
    // Compared with == inside EXPECT_TRUE because EXPECT_EQ would print both five-megabyte strings
    // on a mismatch.
    EXPECT_TRUE(sink.bytes == content);
    EXPECT_EQ(sum, content.size());
    EXPECT_LE(biggest, 262144u);
}

TEST(SftpDownload, ReadAheadGrowsToSixteen) {
    ScriptedServer server;
    server.reverse_reads = 1000;  // answers wait until the client goes quiet
    server.files["/f"].bytes = pattern(262131 * 40);
    auto fs = server.backend();
    StringSink sink;
    ASSERT_TRUE(fs->download("/f", sink, nullptr));
    EXPECT_TRUE(sink.bytes == server.files["/f"].bytes);
    // The read-ahead starts small and grows to sixteen requests that are
    // out together, never more.
    const auto reads = server.requests_of(sftp::Read);
    // Reads with the same number of flushes before them went out between two bursts of answers, so
    // they were waiting together. The largest group is therefore the read-ahead depth, and round 0
    // shows that the client begins with a single read.
    std::map<int, int> per_round;
    for (const auto& r : reads) ++per_round[r.flushes_before];
    int most = 0;
    for (auto [round, count] : per_round) most = std::max(most, count);
    EXPECT_EQ(per_round[0], 1);
    EXPECT_EQ(most, 16);
    // Each read starts where the one before it ended, so no range is skipped or asked for twice.
    for (std::size_t i = 1; i < reads.size(); ++i) EXPECT_EQ(reads[i].offset, reads[i - 1].offset + reads[i - 1].length);
}

TEST(SftpDownload, EdgesOfOffsetsAndStops) {
    ScriptedServer server;
    server.files["/empty"].bytes = "";
    server.files["/f"].bytes = pattern(600000);
    auto fs = server.backend();
    int calls = 0;
    StringSink sink;
    ASSERT_TRUE(fs->download("/empty", sink, [&](std::uint64_t) { return ++calls, true; }));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(sink.bytes.empty());
    ASSERT_TRUE(fs->download_from("/f", 600000, sink, [&](std::uint64_t) { return ++calls, true; }));
    EXPECT_TRUE(sink.bytes.empty());
    // The comparison below relies on the sink still being empty: the two downloads before this one
    // wrote nothing. Only the last ten bytes of the file are expected.
    ASSERT_TRUE(fs->download_from("/f", 599990, sink, nullptr));
    EXPECT_EQ(sink.bytes, server.files["/f"].bytes.substr(599990));
    StringSink stopped;
    auto stop = fs->download("/f", stopped, [](std::uint64_t) { return false; });
    ASSERT_FALSE(stop);
    EXPECT_EQ(stop.error(), (RemoteError{RemoteErrorKind::Interrupted, "stopped"}));
    // The bytes reach the sink before progress is reported, so stopping on the first report still
    // leaves the first block written.
    EXPECT_FALSE(stopped.bytes.empty());
    EXPECT_EQ(fs->download("/missing", sink, nullptr).error().kind, RemoteErrorKind::NotFound);
    EXPECT_EQ(server.requests_of(sftp::Open).back().flags, 0x01u);
}

TEST(SftpUpload, FlagsOffsetsAndTheIgnoredLength) {
    ScriptedServer server;
    server.files["/long"].bytes = std::string(1000, 'L');
    server.files["/tail"].bytes = std::string(100, 'T');
    auto fs = server.backend();
    StringSource small;
    small.bytes = "abc";
    ASSERT_TRUE(fs->upload_from("/long", 0, small, 999, nullptr));
    EXPECT_EQ(server.files["/long"].bytes, "abc");
    // 0x1a is write, create and truncate together, used when the upload starts at offset 0. The
    // stated length of 999 changes nothing: the source ends after three bytes, and so does the
    // file.
    EXPECT_EQ(server.requests_of(sftp::Open).back().flags, 0x1au);
    StringSource mid;
    mid.bytes = "MMMM";
    ASSERT_TRUE(fs->upload_from("/tail", 10, mid, 0, nullptr));
    // From a later offset only the write flag is sent, so the old content survives: 10 bytes
    // before the new four and 86 after them. Without the create flag a missing file is an error,
    // and the next case shows that the source is not read until the open has succeeded.
    EXPECT_EQ(server.requests_of(sftp::Open).back().flags, 0x02u);
    EXPECT_EQ(server.files["/tail"].bytes, std::string(10, 'T') + "MMMM" + std::string(86, 'T'));
    StringSource unread;
    unread.bytes = "zz";
    EXPECT_EQ(fs->upload_from("/absent", 5, unread, 2, nullptr).error().kind, RemoteErrorKind::NotFound);
    EXPECT_EQ(unread.reads, 0);
    StringSource none;
    int calls = 0;
    ASSERT_TRUE(fs->upload("/new-empty", none, 0, [&](std::uint64_t) { return ++calls, true; }));
    EXPECT_TRUE(server.files.contains("/new-empty"));
    EXPECT_EQ(calls, 0);
}

TEST(SftpUpload, PipelinedWritesArriveWholeAndPartFilesArePrivate) {
    ScriptedServer server;
    auto fs = server.backend();
    StringSource source;
    source.bytes = pattern(3 * 1000 * 1000, 7);
    source.piece = 100000;
    std::uint64_t sum = 0;
    ASSERT_TRUE(fs->upload("/d/.big.vornik-part", source, 0, [&](std::uint64_t n) { return sum += n, true; }));
    EXPECT_TRUE(server.files["/d/.big.vornik-part"].bytes == source.bytes);
    EXPECT_EQ(sum, source.bytes.size());
    EXPECT_EQ(server.files["/d/.big.vornik-part"].mode, 0100600u);
    // The handle is "f" and the path: 20 bytes.
    const auto writes = server.requests_of(sftp::Write);
    ASSERT_FALSE(writes.empty());
    // 32768 less 25 fixed bytes and the 20-byte handle leaves 32723 bytes of data. Only the first
    // write has to be full. The source hands out at most 100000 bytes at a time, which is not a
    // multiple of that, so later writes may be shorter.
    EXPECT_EQ(writes[0].data.size(), 32768u - 25 - 20);
    for (const auto& w : writes) EXPECT_LE(w.data.size(), 32768u - 25 - 20);
    StringSource plain;
    plain.bytes = "x";
    ASSERT_TRUE(fs->upload("/d/plain", plain, 1, nullptr));
    // A part file is opened with mode 0600, but an ordinary name sends no mode at all, which
    // leaves the choice to the server.
    EXPECT_FALSE(server.requests_of(sftp::Open).back().attrs.permissions);
}

TEST(SftpUpload, ARefusalOnALaterAnswerFailsTheCall) {
    ScriptedServer server;
    server.fail_write_on = 3;
    auto fs = server.backend();
    StringSource source;
    // The handle is three bytes long, so a write carries at most 32740 bytes and the file needs at
    // least sixteen of them. The third answer is thus a refusal in the middle of the transfer, and
    // it must not be lost among the answers that succeed.
    source.bytes = pattern(500000);
    auto sent = fs->upload("/f", source, 0, nullptr);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), (RemoteError{RemoteErrorKind::Other, "disk full"}));
}

// ---- free space ----

// The statvfs@openssh.com request goes out only to a server that offered
// version 2 of it, as the extension's name and the path; its fragment
// counts come back as bytes.
TEST(SftpFreeSpace, AskedOnlyWhereOfferedAndCountedInBytes) {
    constexpr std::uint64_t kHuge = std::uint64_t(1) << 62;
    const std::pair<std::string, std::string> v2{"statvfs@openssh.com", "2"};
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> offered;
        std::optional<sftp::FsStats> answer;
        std::optional<RemoteSpace> space;
        std::size_t asked;
    };
    // Available blocks are what is reported, not free ones: 300 fragments of 1024 bytes, not 500.
    // A fragment size of 0 falls back to the block size. In the third case 2 to the power of 62
    // times 8 would wrap to 0 in 64 bits, so the total stops at the largest value instead. The
    // last two rows have an answer ready, which shows that the client does not ask for it.
    const std::vector<Case> cases{
        {"fragments", {v2}, sftp::FsStats{.block_size = 4096, .fragment_size = 1024, .blocks = 1000,
                                           .free_blocks = 500, .available_blocks = 300},
         RemoteSpace{1024 * 1000, 1024 * 300}, 1},
        {"no fragment size", {v2}, sftp::FsStats{.block_size = 4096, .blocks = 10, .free_blocks = 3, .available_blocks = 2},
         RemoteSpace{40960, 8192}, 1},
        {"past 64 bits", {v2}, sftp::FsStats{.block_size = 8, .fragment_size = 8, .blocks = kHuge, .available_blocks = 1},
         RemoteSpace{std::numeric_limits<std::uint64_t>::max(), 8}, 1},
        {"refused", {v2}, std::nullopt, std::nullopt, 1},
        {"an older version", {{"statvfs@openssh.com", "1"}}, sftp::FsStats{.fragment_size = 1, .blocks = 1}, std::nullopt, 0},
        {"not offered", {}, sftp::FsStats{.fragment_size = 1, .blocks = 1}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server;
        server.extensions = c.offered;
        server.file_system = c.answer;
        auto fs = server.backend();
        EXPECT_EQ(fs->free_space("/home/u/up"), c.space);
        // The limits request is of this same packet type, but no case offers that extension, so
        // the count covers free-space requests alone.
        const auto asked = server.requests_of(sftp::Extended);
        ASSERT_EQ(asked.size(), c.asked);
        if (asked.empty()) continue;
        // Two strings, each a four-byte length and its bytes.
        auto field = [](std::string_view v) {
            std::string out(4, '\0');
            // The length is big-endian and one byte of it is enough here, as both strings are
            // shorter than 256 bytes.
            out[3] = static_cast<char>(v.size());
            return out.append(v);
        };
        EXPECT_EQ(asked[0].body, field("statvfs@openssh.com") + field("/home/u/up"));
    }
}

TEST(SftpFreeSpace, AShortAnswerTellsNothingAndTheSessionGoesOn) {
    ScriptedServer server;
    server.extensions = {{"statvfs@openssh.com", "2"}};
    server.files["/f"].bytes = "abc";
    server.intercept = [](const Request& q, ScriptedServer& s) {
        if (q.type != sftp::Extended) return false;
        // A full answer has eleven 64-bit numbers, and this one ends after three, before the free
        // and available counts. The packet frame itself is intact, so the result is simply unknown
        // and the session stays usable, as the stat below proves.
        s.send_raw(std::move(sftp::PacketWriter(sftp::ExtendedReply).u32(q.id).u64(4096).u64(4096).u64(10)).finish());
        return true;
    };
    auto fs = server.backend();
    EXPECT_EQ(fs->free_space("/"), std::nullopt);
    auto after = fs->stat("/f");
    ASSERT_TRUE(after) << after.error().text;
    EXPECT_EQ(after->size, 3u);
}

// ---- a hostile server ----

TEST(SftpHostile, DamagedPacketsEndTheSessionCleanly) {
    auto u32 = [](std::uint32_t v) {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
        return s;
    };
    auto packet = [&](const std::string& body) { return u32(static_cast<std::uint32_t>(body.size())) + body; };
    struct Case {
        const char* what;
        std::function<std::string(std::uint32_t id)> reply;
        std::string expected;
    };
    // The oversized case must be refused on its length alone, since just one byte follows and
    // waiting for the rest would end in a time-out. The name count of 1000000 comes with no names
    // behind it. Type 102 is a handle answer that claims 50 bytes and holds 2. The id 1000 above
    // the request's was never sent, so it cannot pass for a late answer.
    const std::vector<Case> cases{
        {"oversized", [&](std::uint32_t) { return u32(0x7fffffff) + "x"; }, "a packet of 2147483647 bytes"},
        {"count beyond packet", [&](std::uint32_t id) { return packet(std::string(1, char(104)) + u32(id) + u32(1000000)); },
         "a damaged packet (more names than the packet holds)"},
        {"truncated string", [&](std::uint32_t id) { return packet(std::string(1, char(105 - 3)) + u32(id) + u32(50) + "ab"); },
         "a damaged packet (a truncated string)"},
        {"unknown id", [&](std::uint32_t id) { return ScriptedServer::status(id + 1000, 0); }, "Unexpected packet"},
        {"unknown type", [&](std::uint32_t id) { return packet(std::string(1, char(77)) + u32(id)); },
         "a damaged packet (an unknown packet type 77)"},
    };
    for (const auto& c : cases) {
        ScriptedServer server;
        server.intercept = [&](const Request& q, ScriptedServer& s) {
            s.send_raw(c.reply(q.id));
            return true;
        };
        auto fs = server.backend();
        auto got = fs->stat("/x");
        ASSERT_FALSE(got) << c.what;
        EXPECT_EQ(got.error().text, c.expected) << c.what;
        EXPECT_FALSE(fs->is_alive()) << c.what;
    }
}

// Random answers from a server, whole packets of random bodies and random
// bytes: every request ends with an answer or an error, never a hang past
// its limit or a crash.
TEST(SftpHostile, RandomAnswersEndEveryRequest) {
    std::mt19937 random(99);
    for (int round = 0; round < 150; ++round) {
        ScriptedServer server;
        // The length runs from 1 to 80 and is never 0, because the intercept below overwrites the
        // first byte of its copy.
        std::string garbage(1 + random() % 80, '\0');
        for (auto& ch : garbage) ch = static_cast<char>(random());
        const bool framed = round % 2 == 0;
        // The server's thread has copies of its own: it may still answer
        // while this round's values go.
        server.intercept = [garbage, framed, rng = std::mt19937(random())](const Request& q, ScriptedServer& s) mutable {
            if (!framed) {
                s.send_raw(garbage);
                return true;
            }
            // A packet of the right length whose body keeps the id.
            std::string body = garbage;
            // Types 101 to 105 are the ordinary answers: status, handle, data, names and
            // attributes. With a valid type and the right id the packet gets past the first
            // checks, so the random rest reaches the code that reads the fields.
            body[0] = static_cast<char>(101 + rng() % 5);
            sftp::PacketWriter w(static_cast<std::uint8_t>(body[0]));
            w.u32(q.id);
            std::string packet = std::move(w).finish();
            packet += body.substr(1);
            // The writer's length covered just type and id. It is written again once the random
            // bytes are appended, and it does not count its own four bytes.
            const auto n = static_cast<std::uint32_t>(packet.size() - 4);
            for (int i = 0; i < 4; ++i) packet[i] = static_cast<char>((n >> (24 - 8 * i)) & 0xff);
            s.send_raw(packet);
            return true;
        };
        sftp::SessionSettings quick;
        quick.request_limit = std::chrono::milliseconds(100);
        SftpFs fs(server.session(quick), nullptr, nullptr, nullptr);
        (void)fs.stat("/x");
        StringSink sink;
        (void)fs.download("/x", sink, nullptr);
        (void)fs.list("/");
    }
}

// Random bytes and mutated real packets through the decoder: it answers
// or refuses, and never reads past what it was given.
TEST(SftpHostile, DecoderFuzz) {
    std::mt19937 random(12345);
    // The decoder takes a packet from its type byte on, so the four length bytes are cut off each
    // seed. The attributes seed sets all the field flags, including the extended pairs, so that
    // mutations reach each optional part.
    std::vector<std::string> seeds{
        std::move(sftp::PacketWriter(sftp::Name).u32(1).u32(2).str("a").str("b").attrs({.size = 1, .permissions = 1})
                      .str("c").str("d").attrs({})).finish().substr(4),
        std::move(sftp::PacketWriter(sftp::Status).u32(1).u32(4).str("m").str("en")).finish().substr(4),
        std::move(sftp::PacketWriter(sftp::Version).u32(3).str("limits@openssh.com").str("1")).finish().substr(4),
        std::move(sftp::PacketWriter(sftp::Attrs).u32(9).u32(0x8000000f).u64(1).u32(2).u32(3).u32(4).u32(5).u32(6)
                      .u32(1).str("k").str("v")).finish().substr(4),
        std::move(sftp::PacketWriter(sftp::Data).u32(3).str("payload")).finish().substr(4),
    };
    int decoded = 0;
    for (int round = 0; round < 200000; ++round) {
        std::string body;
        // One round in four is pure noise, which mostly fails at the type byte. The others change
        // up to four bytes of a real packet and sometimes cut it short, so the damage lies deeper
        // in the fields.
        if (round % 4 == 0) {
            body.resize(random() % 64);
            for (auto& ch : body) ch = static_cast<char>(random());
        } else {
            body = seeds[random() % seeds.size()];
            const int flips = 1 + random() % 4;
            for (int f = 0; f < flips && !body.empty(); ++f) body[random() % body.size()] = static_cast<char>(random());
            if (random() % 3 == 0) body.resize(random() % (body.size() + 1));
        }
        auto reply = sftp::decode_reply(body);
        if (reply) {
            ++decoded;
            // Decoded strings are pieces of the body, so together they cannot be longer than it. A
            // larger sum would mean bytes taken from outside the packet or counted twice.
            std::size_t names = 0;
            for (const auto& n : reply->names) names += n.name.size() + n.long_name.size();
            EXPECT_LE(names + reply->text.size(), body.size());
        }
    }
    // Without this, a decoder that refused all input would pass the test.
    EXPECT_GT(decoded, 0);
}

}  // namespace
}  // namespace quill
