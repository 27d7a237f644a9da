// The FTP client against real servers on loopback: ProFTPD (MLSD, SITE
// CHMOD, MFMT, TLS on request and from the first byte on port 990) and
// vsftpd (LIST only, TLS with session reuse), each with certificates made
// for the run.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include <fmt/format.h>

#include "fsys/ftp/ftp_fs.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "fsys/remote/part_files.hpp"
#include "fsys/transfer.hpp"
#include "fsys/undo.hpp"
#include "support/main_support.hpp"
#include "ftp_servers.hpp"
#include "support/scoped_env.hpp"
#include "support/skip_or_fail.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::ScriptedAnswers;
using testing::StringSink;
using testing::StringSource;
using testing::TempFolder;
using testing::write_text;
using testing::Daemon;
using testing::RealServer;

std::string sha256(std::string_view bytes) {
    unsigned char digest[32];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    return fmt::format("{:02x}", fmt::join(digest, digest + size, ""));
}

std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    std::uint32_t x = 2463534242u;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s[i] = static_cast<char>(x);
    }
    return s;
}


#define NEED_SERVER(server)                                                                 \
    do {                                                                                    \
        if (geteuid() != 0) QUILL_SKIP_OR_FAIL() << "the FTP servers need root (port 990, chroot)"; \
        if ((server).status() == 77) QUILL_SKIP_OR_FAIL() << "vsftpd is neither installed nor unpacked by scripts/deps.sh"; \
        ASSERT_TRUE((server).running()) << "the server didn't start";                       \
    } while (0)

std::shared_ptr<FtpFs> open_as(ScriptedAnswers& questions, const RealServer& server, const ServerPath& where) {
    if (!where.user.empty()) questions.password(server.password());
    auto fs = ftp_connect(where);
    EXPECT_TRUE(fs) << (fs ? "" : fs.error().text);
    return fs ? *fs : nullptr;
}

// (relative path, is folder, size) of everything below a folder.
using Item = std::tuple<std::string, bool, std::uint64_t>;

std::set<Item> local_tree(const fs::path& root) {
    std::set<Item> items;
    for (const auto& e : fs::recursive_directory_iterator(root))
        items.emplace(fs::relative(e.path(), root).string(), e.is_directory(), e.is_directory() ? 0 : e.file_size());
    return items;
}

void remote_tree(FtpFs& fs, const std::string& folder, const std::string& relative, std::set<Item>& items) {
    auto listed = fs.list(folder);
    ASSERT_TRUE(listed) << folder << ": " << listed.error().text;
    for (const RemoteEntry& e : *listed) {
        EXPECT_TRUE(e.name != "." && e.name != ".." && !e.name.empty() && e.name.find('/') == std::string::npos)
            << e.name;
        const std::string rel = relative.empty() ? e.name : relative + "/" + e.name;
        items.emplace(rel, e.meta.is_dir, e.meta.is_dir ? 0 : e.meta.size);
        if (e.meta.is_dir) remote_tree(fs, folder + "/" + e.name, rel, items);
    }
}

void make_tree(const fs::path& at) {
    write_text(at / "a b.txt", "blank");
    write_text(at / "100%.txt", "percent sign");
    write_text(at / "#hash", "#");
    write_text(at / "\xC3\xA9t\xC3\xA9.txt", "accent");
    write_text(at / "sub folder/inner.bin", std::string(70000, 'x'));
    fs::create_directories(at / "empty");
}

struct Where {
    Daemon daemon;
    bool implicit;
    const char* name;
};
const Where kEveryWay[] = {
    {Daemon::Proftpd, false, "ProFTPD, TLS on request"},
    {Daemon::Proftpd, true, "ProFTPD, TLS from the first byte"},
    {Daemon::Vsftpd, false, "vsftpd, TLS on request"},
};

TEST(FtpRealServers, OneTreeListsAlikeEverywhere) {
    for (const Where& w : kEveryWay) {
        SCOPED_TRACE(w.name);
        ScriptedAnswers questions;
        RealServer server(w.daemon, "ca");
        NEED_SERVER(server);
        trust_test_authority_for_ftp(server.authority().string());
        make_tree(server.files() / "tree");
        auto fs = open_as(questions, server, w.implicit ? server.implicit_tls() : server.explicit_tls());
        ASSERT_TRUE(fs);
        std::set<Item> seen;
        remote_tree(*fs, server.join("tree"), "", seen);
        EXPECT_EQ(seen, local_tree(server.files() / "tree"));
        EXPECT_EQ(fs->uses_mlsd(), w.daemon == Daemon::Proftpd);
        auto meta = fs->stat(server.join("tree/sub folder/inner.bin"));
        ASSERT_TRUE(meta) << meta.error().text;
        EXPECT_EQ(meta->size, 70000u);
        EXPECT_FALSE(meta->is_dir);
        EXPECT_GT(meta->modified, 0);
    }
}

TEST(FtpRealServers, ACutDownloadAndACutUploadResumeToTheSameBytes) {
    const std::string body = pattern(50u << 20);
    const std::string digest = sha256(body);
    for (const Where& w : kEveryWay) {
        if (w.implicit) continue;
        SCOPED_TRACE(w.name);
        ScriptedAnswers questions;
        RealServer server(w.daemon, "ca");
        NEED_SERVER(server);
        trust_test_authority_for_ftp(server.authority().string());
        write_text(server.files() / "big.bin", body);
        auto fs = open_as(questions, server, server.explicit_tls());
        ASSERT_TRUE(fs);

        StringSink sink;
        std::uint64_t moved = 0;
        auto cut = fs->download(server.join("big.bin"), sink, [&](std::uint64_t n) { return (moved += n) < (20u << 20); });
        ASSERT_FALSE(cut);
        EXPECT_EQ(cut.error().text, "stopped");
        ASSERT_GE(sink.text.size(), 20u << 20);
        ASSERT_LT(sink.text.size(), body.size());
        ASSERT_TRUE(fs->download_from(server.join("big.bin"), sink.text.size(), sink, [](std::uint64_t) { return true; }));
        EXPECT_EQ(sha256(sink.text), digest);

        moved = 0;
        StringSource first(body, 0);
        auto cut_up = fs->upload(server.join("up.bin"), first, body.size(),
                                 [&](std::uint64_t n) { return (moved += n) < (20u << 20); });
        ASSERT_FALSE(cut_up);
        auto part = fs->stat(server.join("up.bin"));
        ASSERT_TRUE(part) << part.error().text;
        ASSERT_LT(part->size, body.size());
        StringSource rest(body, part->size);
        auto resumed = fs->upload_from(server.join("up.bin"), part->size, rest, body.size(), [](std::uint64_t) { return true; });
        ASSERT_TRUE(resumed) << resumed.error().text;
        EXPECT_EQ(sha256(read_text(server.files() / "up.bin")), digest);
    }
}

// A server that offers only TLS 1.3 is reached, TLS from the first byte
// or on request, and each data connection resumes a session of the control
// connection as the server insists: a TLS 1.3 session serves one
// resumption, and a data connection the server only reads from (an upload)
// still hands on the next.
TEST(FtpRealServers, AServerOfferingOnlyTls13IsReachedAndEveryDataConnectionResumes) {
    testing::ScopedEnv only("PROFTPD_TLS_PROTOCOLS", "TLSv1.3");
    for (const Where& w : {kEveryWay[0], kEveryWay[1]}) {
        SCOPED_TRACE(w.name);
        ScriptedAnswers questions;
        RealServer server(Daemon::Proftpd, "ca");
        NEED_SERVER(server);
        trust_test_authority_for_ftp(server.authority().string());
        auto fs = open_as(questions, server, w.implicit ? server.implicit_tls() : server.explicit_tls());
        ASSERT_TRUE(fs);
        std::set<Item> expected;
        for (int i = 0; i < 4; ++i) {
            const std::string name = fmt::format("f{}.bin", i);
            const std::string body = pattern(1000 + 7000 * static_cast<std::size_t>(i));
            StringSource up(body, 0);
            auto sent = fs->upload(server.join(name), up, body.size(), [](std::uint64_t) { return true; });
            ASSERT_TRUE(sent) << i << ": " << sent.error().text;
            if (i % 2 == 1) {
                StringSource again(body, 0);
                auto twice = fs->upload(server.join(name), again, body.size(), [](std::uint64_t) { return true; });
                ASSERT_TRUE(twice) << i << ": " << twice.error().text;
            }
            StringSink down;
            auto got = fs->download(server.join(name), down, [](std::uint64_t) { return true; });
            ASSERT_TRUE(got) << i << ": " << got.error().text;
            EXPECT_EQ(down.text, body) << i;
            expected.emplace(name, false, body.size());
            std::set<Item> seen;
            remote_tree(*fs, server.folder(), "", seen);
            EXPECT_EQ(seen, expected) << i;
        }
        EXPECT_EQ(local_tree(server.files()), expected);
    }
    trust_test_authority_for_ftp("");
}

TEST(FtpRealServers, CertificatesTheSystemDoesntTrustAreRefused) {
    struct Case {
        Where where;
        const char* certificates;
        bool trust_authority;
        const char* reason;
    };
    const Case cases[] = {
        {kEveryWay[0], "self", false, "self-signed certificate"},
        {kEveryWay[1], "self", false, "self-signed certificate"},
        {kEveryWay[2], "self", false, "self-signed certificate"},
        {kEveryWay[0], "other", true, "IP address mismatch"},
        {kEveryWay[1], "other", true, "IP address mismatch"},
        {kEveryWay[2], "other", true, "IP address mismatch"},
        {kEveryWay[0], "ca", false, "unable to get local issuer certificate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}, {}", c.where.name, c.certificates));
        ScriptedAnswers questions;
        RealServer server(c.where.daemon, c.certificates);
        NEED_SERVER(server);
        trust_test_authority_for_ftp(c.trust_authority ? server.authority().string() : "");
        const ServerPath where = c.where.implicit ? server.implicit_tls() : server.explicit_tls();
        if (!where.user.empty()) questions.password(server.password());
        auto fs = ftp_connect(where);
        ASSERT_FALSE(fs);
        EXPECT_EQ(fs.error().kind, RemoteErrorKind::PermissionDenied);
        EXPECT_EQ(fs.error().text,
                  fmt::format("{}'s certificate isn't one your system trusts (certificate verify failed: {}). If it's "
                              "your own server, add its certificate to the system's trusted certificates.",
                              where.host, c.reason));
        // Nothing went out before the check: the server never saw a user name.
        EXPECT_EQ(server.protocol_log().find("USER"), std::string::npos) << server.protocol_log();
    }
    trust_test_authority_for_ftp("");
}

TEST(FtpRealServers, TlsFromTheFirstByteNeverAsksForTls) {
    ScriptedAnswers questions;
    RealServer server(Daemon::Proftpd, "ca");
    NEED_SERVER(server);
    trust_test_authority_for_ftp(server.authority().string());
    const ServerPath implicit = server.implicit_tls();
    auto fs = open_as(questions, server, implicit);
    ASSERT_TRUE(fs);
    ASSERT_TRUE(fs->list("/"));
    auto on_request = open_as(questions, server, server.explicit_tls());
    ASSERT_TRUE(on_request);
    const std::string log = server.commands_log();
    EXPECT_NE(log.find(implicit.host + " USER tester"), std::string::npos) << log;
    EXPECT_EQ(log.find(implicit.host + " AUTH"), std::string::npos) << log;
    EXPECT_NE(log.find("127.0.0.1 AUTH TLS"), std::string::npos) << log;
    EXPECT_NE(log.find(implicit.host + " PROT P"), std::string::npos) << log;
    trust_test_authority_for_ftp("");
}

TEST(FtpRealServers, PermissionsTimesLinksAndChangesOnProftpd) {
    ScriptedAnswers questions;
    RealServer server(Daemon::Proftpd, "ca");
    NEED_SERVER(server);
    trust_test_authority_for_ftp(server.authority().string());
    write_text(server.files() / "f.txt", "12345");
    fs::create_symlink("f.txt", server.files() / "link");
    auto fs = open_as(questions, server, server.explicit_tls());
    ASSERT_TRUE(fs);
    EXPECT_EQ(fs->start_folder(), "/");

    ASSERT_TRUE(fs->set_permissions("/f.txt", 0100640));
    ASSERT_TRUE(fs->set_modified("/f.txt", 1000000000));
    auto meta = fs->stat("/f.txt");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->permissions, 0640u);
    EXPECT_EQ(meta->modified, 1000000000);
    EXPECT_EQ(fs::status(server.files() / "f.txt").permissions(), fs::perms(0640));

    auto link = fs->stat("/link");
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->is_link);
    auto target = fs->read_link("/link");
    ASSERT_TRUE(target) << target.error().text;

    ASSERT_TRUE(fs->make_folder("/made"));
    auto again = fs->make_folder("/made");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, RemoteErrorKind::AlreadyExists);
    ASSERT_TRUE(fs->rename("/made", "/moved"));
    EXPECT_TRUE(fs::is_directory(server.files() / "moved"));
    // RNFR and RNTO go together: a name that isn't there is refused as
    // such, renames nothing, and the connection answers in step after it.
    auto missing = fs->rename("/not-there", "/moved/y");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, RemoteErrorKind::NotFound);
    EXPECT_FALSE(fs::exists(server.files() / "moved/y"));
    EXPECT_EQ(fs->idle_connections(), 1u);
    auto moved = fs->stat("/moved");
    ASSERT_TRUE(moved) << moved.error().text;
    EXPECT_TRUE(moved->is_dir);
    write_text(server.files() / "moved/x", "x");
    auto full = fs->remove_folder("/moved");
    ASSERT_FALSE(full);
    fs::remove(server.files() / "moved/x");
    ASSERT_TRUE(fs->remove_folder("/moved"));
    ASSERT_TRUE(fs->remove_file("/f.txt"));
    auto gone = fs->stat("/f.txt");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind, RemoteErrorKind::NotFound);
    trust_test_authority_for_ftp("");
}

TEST(FtpRealServers, VsftpdWithoutMachineListings) {
    ScriptedAnswers questions;
    RealServer server(Daemon::Vsftpd, "ca");
    NEED_SERVER(server);
    trust_test_authority_for_ftp(server.authority().string());
    write_text(server.files() / "f.txt", "12345");
    auto fs = open_as(questions, server, server.explicit_tls());
    ASSERT_TRUE(fs);
    auto meta = fs->stat("/pub/f.txt");
    ASSERT_TRUE(meta) << meta.error().text;
    EXPECT_EQ(meta->size, 5u);
    // The facts of one file need no listing; the first listing learns
    // that the server has no machine listings.
    auto listed = fs->list("/pub");
    ASSERT_TRUE(listed) << listed.error().text;
    EXPECT_EQ(listed->size(), 1u);
    EXPECT_FALSE(fs->uses_mlsd());
    auto folder = fs->stat("/pub");
    ASSERT_TRUE(folder) << folder.error().text;
    EXPECT_TRUE(folder->is_dir);
    auto missing = fs->stat("/pub/none.txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, RemoteErrorKind::NotFound);
    ASSERT_TRUE(fs->make_folder("/pub/new"));
    ASSERT_TRUE(fs->rename("/pub/new", "/pub/renamed"));
    ASSERT_TRUE(fs->remove_folder("/pub/renamed"));
    auto refused = fs->make_folder("/not-here/x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, RemoteErrorKind::NotFound);
    trust_test_authority_for_ftp("");
}

// How many of vsftpd's logged commands are exactly `command`.
std::size_t vsftpd_commands(const std::string& log, const std::string& command) {
    std::size_t n = 0;
    for (const std::string& line : testing::text_lines(log))
        if (line.ends_with("\"" + command + "\"")) ++n;
    return n;
}

// A server without MLST or MFMT: the copy job asks after each file by its
// name (SIZE, MDTM) instead of listing the folder it goes into each time,
// a clash still shows the facts of the file that is there, and the one
// connection serves the whole job.
TEST(FtpRealServers, ACopyJobIntoAFolderOnVsftpdListsItOnceAndAsksAClashWithTheNamesExactFacts) {
    ScriptedAnswers questions;
    RealServer server(Daemon::Vsftpd, "ca");
    NEED_SERVER(server);
    trust_test_authority_for_ftp(server.authority().string());
    install_ftp_connectors();
    TempFolder local("quill-ftp-names");
    testing_support::ScopedEnv data("XDG_DATA_HOME", (local.path() / "data").string());
    std::vector<std::string> sources;
    for (int i = 0; i < 6; ++i) {
        const fs::path file = local.path() / fmt::format("f{}.txt", i);
        write_text(file, std::string(10 + i, 'n'));
        sources.push_back(file.string());
    }
    write_text(server.files() / "dest/f0.txt", "old");
    fs::permissions(server.files() / "dest", fs::perms::all);  // the server writes as its own user
    fs::last_write_time(server.files() / "dest/f0.txt", fs::file_time_type::clock::now() - std::chrono::hours(48));
    const ServerPath at = server.explicit_tls();
    disconnect_server(at.root_text());
    std::vector<ClashFacts> asked;
    const auto skip = [&](const ClashFacts& f) {
        asked.push_back(f);
        return ClashChoice::Skip;
    };
    TransferControl control;
    auto sent = run_transfer(sources, at.to_path("/pub/dest"), true, skip, control);
    ASSERT_TRUE(sent.errors.empty()) << sent.errors.front();
    for (int i = 1; i < 6; ++i)
        EXPECT_EQ(read_text(server.files() / fmt::format("dest/f{}.txt", i)), std::string(10 + i, 'n'));
    EXPECT_EQ(read_text(server.files() / "dest/f0.txt"), "old");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].destination_size, 3u);
    struct stat old {};
    ASSERT_EQ(::stat((server.files() / "dest/f0.txt").c_str(), &old), 0);
    EXPECT_EQ(asked[0].destination_modified, std::optional<std::int64_t>(old.st_mtime));
    const std::string log = server.protocol_log();
    // The job reads the folder once for all six names, and once more at
    // its end to see that what took the names is what it sent; the clash's
    // time comes from the name itself, as the listing gives minutes.
    EXPECT_EQ(vsftpd_commands(log, "LIST /pub/dest"), 2u) << log;
    // Commands it doesn't know (MLST, MFMT) leave the connection in use:
    // the job signs in once for its own requests and once for the renames
    // that go beside them.
    EXPECT_EQ(vsftpd_commands(log, "USER anonymous"), 2u) << log;
    disconnect_server(at.root_text());
    trust_test_authority_for_ftp("");
}

// The command lines of a ProFTPD log ("{address} {command} {argument}")
// whose command is one of `commands`, as "{command} {argument}".
std::vector<std::string> logged(const std::string& log, std::initializer_list<std::string_view> commands) {
    std::vector<std::string> out;
    for (const std::string& line : testing::text_lines(log)) {
        const auto space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string rest = line.substr(space + 1);
        const std::string_view command = std::string_view(rest).substr(0, rest.find(' '));
        if (std::find(commands.begin(), commands.end(), command) != commands.end()) out.push_back(rest);
    }
    return out;
}

// How often each argument of the logged commands comes.
std::map<std::string, int> by_argument(const std::vector<std::string>& lines) {
    std::map<std::string, int> seen;
    for (const std::string& l : lines) ++seen[l.substr(std::min(l.size(), l.find(' ') + 1))];
    return seen;
}

// A copy job of many small files both ways through the connection table,
// over FTPS and plain FTP: one sign-in for the job (and one for the renames
// that go beside its uploads), no folder listed more than the walk needs,
// whatever the number of files.
TEST(FtpRealServers, ACopyJobOfManyFilesSignsInOnceForItsFilesAndOnceForItsRenamesAndListsEachFolderOnce) {
    const std::vector<std::string> kFolders = {"/batch", "/batch/a", "/batch/b"};
    for (const bool tls : {true, false}) {
        SCOPED_TRACE(tls ? "FTPS" : "FTP");
        ScriptedAnswers questions;
        testing_support::ScopedEnv plain("PROFTPD_TLS_REQUIRED", tls ? std::nullopt : std::optional<std::string>("off"));
        RealServer server(Daemon::Proftpd, "ca");
        NEED_SERVER(server);
        trust_test_authority_for_ftp(server.authority().string());
        install_ftp_connectors();
        TempFolder local("quill-ftp-job");
        testing_support::ScopedEnv data("XDG_DATA_HOME", (local.path() / "data").string());
        for (const char* sub : {"a", "b"})
            for (int i = 0; i < 12; ++i)
                write_text(local.path() / "batch" / sub / fmt::format("f{:02}.txt", i), std::string(100 + i, 'q'));
        write_text(local.path() / "batch/top.txt", "top");
        ServerPath at = server.explicit_tls();
        if (!tls) at.kind = RemoteKind::Ftp;
        disconnect_server(at.root_text());
        if (!tls) questions.yes();
        questions.password(server.password());
        const auto never = [](const ClashFacts& f) {
            ADD_FAILURE() << "asked about " << f.destination;
            return ClashChoice::Stop;
        };

        TransferControl up;
        auto sent = run_transfer({(local.path() / "batch").string()}, at.to_path("/"), true, never, up);
        ASSERT_TRUE(sent.errors.empty()) << sent.errors.front();
        EXPECT_EQ(local_tree(local.path() / "batch"), local_tree(server.files() / "batch"));
        const std::string after_up = server.commands_log();
        EXPECT_EQ(logged(after_up, {"USER"}).size(), 2u) << after_up;
        for (const auto& [folder, times] : by_argument(logged(after_up, {"MLSD", "LIST", "NLST"})))
            EXPECT_LE(times, 1) << "listed " << folder;
        // Inside the folders the job made, nothing is looked for before it
        // is sent: only the part files are looked at, for their size, and a
        // file once it has its name, to see that it is the one sent.
        std::set<std::string> named;
        for (const std::string& line : logged(after_up, {"MLST", "SIZE", "RNTO"})) {
            const std::string path = line.substr(line.find(' ') + 1);
            if (line.starts_with("RNTO ")) named.insert(path);
            else EXPECT_TRUE(!path.starts_with("/batch/") || path.contains(".vornik-part") || named.contains(path)) << line;
        }

        disconnect_server(at.root_text());
        TransferControl down;
        const fs::path into = local.path() / "back";
        fs::create_directories(into);
        auto got = run_transfer({at.to_path("/batch")}, into.string(), true, never, down);
        ASSERT_TRUE(got.errors.empty()) << got.errors.front();
        EXPECT_EQ(local_tree(into / "batch"), local_tree(local.path() / "batch"));
        const std::string all = server.commands_log();
        const std::string after_down = all.substr(after_up.size());
        EXPECT_EQ(logged(after_down, {"USER"}).size(), 1u) << after_down;
        // Each source folder once to count the job's bytes and once to walk
        // it; the files' facts come from those listings, only the folders
        // are looked at one by one.
        for (const auto& [folder, times] : by_argument(logged(after_down, {"MLSD", "LIST", "NLST"})))
            EXPECT_LE(times, 2) << "listed " << folder;
        EXPECT_LE(logged(after_down, {"MLST", "SIZE"}).size(), 2 * kFolders.size()) << after_down;
        disconnect_server(at.root_text());
        trust_test_authority_for_ftp("");
    }
}

// Many small files go up as one job in runs side by side, each run on a
// thread and a control connection of its own: files picked into a folder
// whose listing finds every name free, and the files of a folder the job
// makes. Everything arrives whole; a name already taken keeps the picked
// files to one at a time, asked once; a stop leaves no file half there
// under its name; a part file another writer changed just before it took
// its name is still caught; the record and Undo keep the items' order.
// With `tls13_only`, the server offers TLS 1.3 alone, whose sessions each
// serve one data connection.
void many_files_side_by_side(bool tls13_only) {
    testing_support::ScopedEnv only("PROFTPD_TLS_PROTOCOLS",
                                    tls13_only ? std::optional<std::string>("TLSv1.3") : std::nullopt);
    ScriptedAnswers questions;
    RealServer server(Daemon::Proftpd, "ca");
    NEED_SERVER(server);
    trust_test_authority_for_ftp(server.authority().string());
    install_ftp_connectors();
    TempFolder local("quill-ftp-side");
    testing_support::ScopedEnv data("XDG_DATA_HOME", (local.path() / "data").string());
    constexpr int kMany = 120;
    const auto file_name = [](int i) { return fmt::format("f{:03}.txt", i); };
    const auto file_text = [](int i) { return std::string(100 + 37 * i, static_cast<char>('a' + i % 26)); };
    std::vector<std::string> items;
    for (int i = 0; i < kMany; ++i) {
        write_text(local.path() / "many" / file_name(i), file_text(i));
        items.push_back((local.path() / "many" / file_name(i)).string());
    }
    const ServerPath at = server.explicit_tls();
    questions.password(server.password());
    struct HookOff {
        ~HookOff() { set_before_naming_hook(nullptr); }
    } off;
    struct Case {
        const char* name;
        bool whole_folder;  // the folder "many" as the one item, else its files picked
        int taken;          // a name already on the server, or -1
        bool stop;          // Stop once 30 files have taken their names
        int changed;        // a file whose part another writer changes as it takes its name, or -1
        bool side_by_side;
    };
    const Case cases[] = {
        {"picked, all free", false, -1, false, -1, true},
        {"picked, one taken", false, 7, false, -1, false},
        {"picked, stopped", false, -1, true, -1, true},
        {"picked, one changed", false, -1, false, 50, true},
        {"folder", true, -1, false, -1, true},
        {"folder, stopped", true, -1, true, -1, true},
        {"folder, one changed", true, -1, false, 50, true},
    };
    LaneScope lane(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = fmt::format("/side-{}", &c - cases);
        fs::create_directories(server.files() / folder.substr(1));
        if (c.taken >= 0) write_text(server.files() / folder.substr(1) / file_name(c.taken), "already here");
        // Where the files arrive, on the server and on its disk.
        const std::string into = c.whole_folder ? folder + "/many" : folder;
        const fs::path there = server.files() / into.substr(1);
        const std::size_t log_before = server.commands_log().size();
        TransferControl control;
        std::atomic<int> named{0};
        std::mutex naming_lock;
        std::set<std::thread::id> naming;
        set_before_naming_hook([&](std::string_view destination) {
            {
                std::lock_guard guard(naming_lock);
                naming.insert(std::this_thread::get_id());
            }
            if (c.changed >= 0 && destination == into + "/" + file_name(c.changed))
                std::ofstream(there / ("." + file_name(c.changed) + ".vornik-part"), std::ios::app) << "BBBB";
            if (c.stop && ++named == 30) control.stopped = true;
        });
        std::vector<std::string> asked;
        const TransferOutcome done =
            run_transfer(c.whole_folder ? std::vector<std::string>{(local.path() / "many").string()} : items,
                         at.to_path(folder), true,
                         [&](const ClashFacts& f) {
                             asked.push_back(f.destination);
                             return ClashChoice::Skip;
                         },
                         control);
        set_before_naming_hook(nullptr);
        // The job's threads share at most three control connections (a
        // connection to a server of TLS 1.3 alone is replaced whenever it
        // has no session left for a data connection).
        const std::string log = server.commands_log().substr(log_before);
        if (!tls13_only) EXPECT_LE(logged(log, {"USER"}).size(), 3u) << log;
        EXPECT_EQ(done.stopped, c.stop);
        EXPECT_EQ(asked, c.taken >= 0 ? std::vector<std::string>{at.to_path(folder + "/" + file_name(c.taken))}
                                      : std::vector<std::string>{});
        if (c.changed >= 0) {
            ASSERT_EQ(done.errors.size(), 1u);
            EXPECT_TRUE(done.errors[0].contains(file_name(c.changed)) &&
                        done.errors[0].contains("changed on the server as it took its name"))
                << done.errors[0];
        } else {
            EXPECT_TRUE(done.errors.empty()) << done.errors.front();
        }
        // A stopped copy of a folder takes the folder it made away again.
        if (c.whole_folder && c.stop) {
            EXPECT_FALSE(fs::exists(there));
            EXPECT_EQ(done.done, std::vector<std::string>{});
            EXPECT_EQ(done.undo.size(), 0u);
            continue;
        }
        // What is there under its own name is whole, and nothing else is
        // there but the file that was there before and, after a stop, part
        // files whose files never took their names.
        std::vector<std::string> expected_done;
        int arrived = 0;
        for (int i = 0; i < kMany; ++i) {
            const fs::path file = there / file_name(i);
            if (i == c.taken) {
                EXPECT_EQ(read_text(file), "already here");
                continue;
            }
            if (!fs::exists(file)) continue;
            ++arrived;
            EXPECT_EQ(read_text(file), i == c.changed ? file_text(i) + "BBBB" : file_text(i)) << i;
            if (!c.whole_folder && i != c.changed) expected_done.push_back(at.to_path(folder + "/" + file_name(i)));
        }
        if (c.whole_folder) expected_done.push_back(at.to_path(into));
        EXPECT_EQ(done.done, expected_done);
        if (!c.stop) EXPECT_EQ(arrived, kMany - (c.taken >= 0));
        else EXPECT_LT(arrived, kMany);
        for (const auto& e : fs::directory_iterator(there)) {
            const std::string n = e.path().filename().string();
            if (!n.ends_with(".vornik-part")) continue;
            EXPECT_TRUE(c.stop) << n;
            EXPECT_FALSE(fs::exists(there / n.substr(1, n.size() - 1 - std::string_view(".vornik-part").size()))) << n;
        }
        // Side by side: the files took their names on more than one thread.
        if (c.side_by_side) EXPECT_GT(naming.size(), 1u);
        else EXPECT_EQ(naming.size(), 1u);
        if (c.stop || c.changed >= 0) continue;
        // Undo takes back every copy the job made, and nothing else.
        ASSERT_EQ(done.undo.size(), done.done.size());
        for (std::size_t i = 0; i < done.undo.size(); ++i) EXPECT_EQ(done.undo[i].path, done.done[i]) << i;
        EXPECT_EQ(undo_operation(done.undo).messages, std::vector<std::string>{});
        if (c.whole_folder) EXPECT_FALSE(fs::exists(there));
        else
            for (int i = 0; i < kMany; ++i) EXPECT_EQ(fs::exists(there / file_name(i)), i == c.taken) << i;
    }
    disconnect_server(at.root_text());
    trust_test_authority_for_ftp("");
}

TEST(FtpRealServers, ManyFilesGoUpSideBySideAsOneJob) {
    for (const bool tls13_only : {false, true}) {
        SCOPED_TRACE(tls13_only ? "TLS 1.3 only" : "TLS 1.2 or 1.3");
        many_files_side_by_side(tls13_only);
    }
}

}  // namespace
}  // namespace quill
