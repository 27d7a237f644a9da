#include "app/shell/cli.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "fsys/dav/dav_servers.hpp"
#include "fsys/sftp/sshd_server.hpp"
#include "saved/files.hpp"
#include "settings/store.hpp"
#include "support/main_support.hpp"
#include "scan/snapshot.hpp"
#include "support/server_process.hpp"
#include "support/skip_or_fail.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

const fs::path kBinary = fs::path(QUILL_BINARY_DIR) / "quillaton";
const fs::path kFixtures = fs::path(QUILL_SOURCE_DIR) / "tests" / "fixtures" / "cli";

std::optional<CommandLine> parse(std::vector<std::string> args) {
    args.insert(args.begin(), "quillaton");
    return parse_command_line(args);
}

// ---- parsing ----------------------------------------------------------------

TEST(ParseCommandLine, TopValues) {
    struct Case {
        std::vector<std::string> args;
        std::uint64_t top;
        std::optional<std::string> path;
    };
    const Case cases[] = {
        {{}, 15, std::nullopt},
        {{"--top", "5"}, 5, std::nullopt},
        {{"--top", "+5"}, 5, std::nullopt},
        {{"--top", "0"}, 0, std::nullopt},
        {{"--top", "007"}, 7, std::nullopt},
        {{"--top", "-5"}, 15, std::nullopt},
        {{"--top", "5x"}, 15, std::nullopt},
        {{"--top", ""}, 15, std::nullopt},
        {{"--top", "+"}, 15, std::nullopt},
        {{"--top", " 5"}, 15, std::nullopt},
        {{"--top", "++5"}, 15, std::nullopt},
        {{"--top", "18446744073709551615"}, std::numeric_limits<std::uint64_t>::max(), std::nullopt},
        {{"--top", "18446744073709551616"}, 15, std::nullopt},
        {{"--top", "7", "--top", "bad"}, 7, std::nullopt},
        {{"--top", "7", "--top", "18446744073709551616"}, 7, std::nullopt},
        {{"--top", "3", "--top"}, 3, std::nullopt},
        {{"dir", "--top"}, 15, "dir"},
        // The value is consumed even when it is no number: it never becomes PATH.
        {{"--top", "--cli"}, 15, std::nullopt},
        {{"--top=5"}, 15, "--top=5"},
    };
    for (const Case& c : cases) {
        auto line = parse(c.args);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(line->top, c.top) << ::testing::PrintToString(c.args);
        EXPECT_EQ(line->path, c.path) << ::testing::PrintToString(c.args);
    }
}

TEST(ParseCommandLine, FlagsFilesAndLastWins) {
    auto line = parse({"--cli", "/a", "--save-snapshot", "s1", "--compare", "c1", "/b", "--all-fs", "--elevated",
                       "--save-snapshot", "s2", "-x"});
    ASSERT_TRUE(line.has_value());
    CommandLine expected;
    expected.cli = true;
    expected.save_snapshot = "s2";
    expected.compare = "c1";
    expected.all_fs = true;
    expected.elevated = true;
    expected.path = "-x";  // an unknown option is a PATH too
    EXPECT_EQ(*line, expected);

    EXPECT_EQ(parse({"--cli", "/A", "/B"})->path, "/B");
    EXPECT_EQ(parse({"--compare", "f", "--compare"})->compare, std::nullopt);
    EXPECT_EQ(parse({"--save-snapshot"})->save_snapshot, std::nullopt);
    EXPECT_EQ(parse({"--save-snapshot", "--cli"})->save_snapshot, "--cli");
    EXPECT_FALSE(parse({"--save-snapshot", "--cli"})->cli);
    // Compared whole and with case.
    EXPECT_EQ(parse({"--CLI"})->path, "--CLI");
    EXPECT_FALSE(parse({"--CLI"})->cli);
    // Arguments that are not UTF-8 keep their bytes.
    EXPECT_EQ(parse({"/d/\xff\xfe"})->path, "/d/\xff\xfe");
}

TEST(ParseCommandLine, HelpEndsReadingAtOnce) {
    EXPECT_FALSE(parse({"-h"}).has_value());
    EXPECT_FALSE(parse({"--help"}).has_value());
    EXPECT_FALSE(parse({"--cli", "-h"}).has_value());
    EXPECT_FALSE(parse({"--cli", "--help", "--top"}).has_value());
    // The value of an option is not read as an option.
    EXPECT_TRUE(parse({"--save-snapshot", "-h"}).has_value());
    EXPECT_TRUE(parse({"--top", "-h"}).has_value());
}

TEST(ConsoleScanOptions, DefaultsAndOneFileSystem) {
    CommandLine line;
    ScanOptions options = console_scan_options(line);
    EXPECT_TRUE(options.one_file_system);
    EXPECT_TRUE(options.exclude_folders.empty());
    EXPECT_TRUE(options.exclude_files.empty());
    EXPECT_TRUE(options.include_files.empty());
    EXPECT_EQ(options.min_size, 0u);
    EXPECT_EQ(options.age_cutoff, 0);
    EXPECT_EQ(options.threads, 0u);
    EXPECT_FALSE(options.skip_hidden);
    line.all_fs = true;
    EXPECT_FALSE(console_scan_options(line).one_file_system);
}

// ---- the report's text --------------------------------------------------------

ScanNode file_node(std::string name, std::uint64_t size) {
    ScanNode n;
    n.name = std::move(name);
    n.size = size;
    n.files = 1;
    return n;
}

TEST(ConsoleReportText, ColumnsPercentagesAndTop) {
    ScanNode root;
    root.is_dir = true;
    root.name = "x";
    ScanNode folder;
    folder.name = "data";
    folder.is_dir = true;
    folder.size = 900;
    folder.files = 3;
    root.children = {file_node("report", 1095), folder, file_node("tiny", 5)};
    root.size = 2000;
    root.files = 4;
    std::vector<ExtStat> exts = {{"", 1095, 1}, {"txt", 905, 3}};
    ConsoleReport r{"some/dir", 7, 2, 1.234, 2};
    EXPECT_EQ(console_report_text(r, root, exts),
              "some/dir: 2.0 KB in 4 files, 7 folders (1.23s, 2 unreadable)\n"
              "\n"
              "Largest entries:\n"
              "      1.1 KB   54.8%  report\n"
              "       900 B   45.0%  data/\n"
              "\n"
              "By extension:\n"
              "      1.1 KB   54.8%         1 file   (none)\n"
              "       905 B   45.2%         3 files  .txt\n");

    r.top = 0;
    EXPECT_EQ(console_report_text(r, root, exts),
              "some/dir: 2.0 KB in 4 files, 7 folders (1.23s, 2 unreadable)\n\nLargest entries:\n\nBy extension:\n");

    // One child that holds everything; no digit grouping in counts.
    ScanNode whole;
    whole.is_dir = true;
    whole.children = {file_node("all.bin", 123456789)};
    whole.size = 123456789;
    whole.files = 1234567;
    r = ConsoleReport{".", 1000000, 0, 0.0, std::numeric_limits<std::uint64_t>::max()};
    EXPECT_EQ(console_report_text(r, whole, {{"bin", 123456789, 1234567}}),
              ".: 117.7 MB in 1234567 files, 1000000 folders (0.00s, 0 unreadable)\n\nLargest entries:\n"
              "    117.7 MB  100.0%  all.bin\n\nBy extension:\n    117.7 MB  100.0%   1234567 files  .bin\n");
}

TEST(ConsoleReportText, EmptyTreeAndHostileNames) {
    ScanNode root;
    root.is_dir = true;
    root.children = {file_node("\x1b]0;owned\x07", 0), file_node("caf\xc3\xa9 \xff", 0)};
    ConsoleReport r{"dir\x1b[2J", 1, 0, 0.5, 15};
    EXPECT_EQ(console_report_text(r, root, {{"\x1b[31m", 0, 1}}),
              "dir\u241B[2J: 0 B in 0 files, 1 folder (0.50s, 0 unreadable)\n\nLargest entries:\n"
              "         0 B    0.0%  \u241B]0;owned\u2407\n"
              "         0 B    0.0%  caf\xc3\xa9 \xEF\xBF\xBD\n"
              "\nBy extension:\n"
              "         0 B    0.0%         1 file   .\u241B[31m\n");
}

// ---- the program ----------------------------------------------------------------

// The report with its elapsed time replaced by "S.SS".
std::string without_seconds(const std::string& out) {
    return std::regex_replace(out, std::regex(R"(\(\d+\.\d\ds, )"), "(S.SSs, ", std::regex_constants::format_first_only);
}

RunResult run_quillaton(const std::vector<std::string>& args, const fs::path& cwd, const TempDir& home) {
    std::vector<std::string> argv{"quillaton"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.cwd = cwd;
    // Keep the carry-over and any crash report inside the test's own folder.
    options.env = {{"APPDATA", home.str()}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
    RunResult r = run_program(kBinary, argv, options);
    EXPECT_FALSE(r.timed_out) << ::testing::PrintToString(args);
    return r;
}

const char* const kTreeReport =
    "tree: 2.0 KB in 6 files, 2 folders (S.SSs, 0 unreadable)\n"
    "\n"
    "Largest entries:\n"
    "      1.1 KB   54.5%  report\n"
    "       900 B   45.0%  data/\n"
    "        10 B    0.5%  small.md\n"
    "         0 B    0.0%  .hidden\n"
    "\n"
    "By extension:\n"
    "      1.1 KB   54.5%         2 files  (none)\n"
    "       800 B   40.0%         2 files  .txt\n"
    "       100 B    5.0%         1 file   .gz\n"
    "        10 B    0.5%         1 file   .md\n";

TEST(QuillatonProgram, ReportsTheFixtureTreeByteForByte) {
    TempDir home;
    RunResult r = run_quillaton({"--cli", "tree"}, kFixtures, home);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(without_seconds(r.out), kTreeReport);
    EXPECT_EQ(r.err, "");

    // The last PATH wins, --elevated changes nothing, and --top limits both lists.
    r = run_quillaton({"--cli", "elsewhere", "--elevated", "tree", "--top", "+2"}, kFixtures, home);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(without_seconds(r.out),
              "tree: 2.0 KB in 6 files, 2 folders (S.SSs, 0 unreadable)\n\nLargest entries:\n"
              "      1.1 KB   54.5%  report\n       900 B   45.0%  data/\n\nBy extension:\n"
              "      1.1 KB   54.5%         2 files  (none)\n       800 B   40.0%         2 files  .txt\n");
}

// A server address is walked on its server. A local folder spelled like the
// address below the working folder (what a system call would take the text
// for) is never reported in its place.
TEST(QuillatonProgram, AServerAddressIsScannedOnItsServer) {
    if (!fs::exists("/usr/sbin/sshd")) QUILL_SKIP_OR_FAIL() << "needs openssh-server";
    testing::Sshd d;
    ASSERT_EQ(d.started, 0);
    TempDir profile, appdata, cwd;
    testing::sign_in_with_server_key(d, profile.path(), appdata.path());
    auto write = [](const fs::path& p, std::size_t bytes) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
    };
    write(d.home() / "tree/big.bin", 3000);
    write(d.home() / "tree/sub/small.txt", 100);
    const std::string address = d.server().root_text() + (d.home() / "tree").string();
    write(cwd.path() / ("sftp:/" + address.substr(7)) / "planted.bin", 5000);

    RunOptions options;
    options.cwd = cwd.path();
    options.env = {{"APPDATA", appdata.str()},
                   {"USERPROFILE", profile.str()},
                   {"SSH_AUTH_SOCK", std::nullopt},
                   {"DISPLAY", std::nullopt},
                   {"WAYLAND_DISPLAY", std::nullopt}};
    RunResult r = run_program(kBinary, {"quillaton", "--cli", address}, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(without_seconds(r.out).starts_with(address + ": 3.0 KB in 2 files, 2 folders (S.SSs, 0 unreadable)\n"))
        << r.out;
    EXPECT_NE(r.out.find("big.bin"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("planted"), std::string::npos) << r.out;
}

// ProFTPD serving `root` to "tester", plain FTP taken as well as TLS.
struct PlainProftpd {
    testing::TempFolder dir{"quill-cli-ftp"};
    int status = -1;
    std::uint16_t port = 0;
    std::string password;
    PlainProftpd() {
        fs::create_directories(dir.path() / "root");
        ::setenv("PROFTPD_TLS_REQUIRED", "off", 1);
        status = testing::run_and_wait({testing::servers_dir() + "/proftpd.sh", dir.str(), "ca"});
        ::unsetenv("PROFTPD_TLS_REQUIRED");
        if (status != 0) return;
        port = static_cast<std::uint16_t>(std::stoi(testing::read_text(dir.path() / "port")));
        password = testing::read_text(dir.path() / "password");
    }
    ~PlainProftpd() { testing::ServerProcess::stop_pid_file(dir.path() / "pid"); }
    fs::path root() const { return dir.path() / "root"; }
    std::string ca_file() const { return (dir.path() / "tls/ca.pem").string(); }
    std::string commands() const { return testing::read_text(dir.path() / "commands.log"); }
};

// The fingerprint ssh-keygen gives for a public key file ("SHA256:…").
std::string key_fingerprint_of(const fs::path& public_key) {
    const fs::path out = public_key.parent_path() / "fingerprint.txt";
    EXPECT_EQ(std::system(fmt::format("ssh-keygen -lf '{}' > '{}'", public_key.string(), out.string()).c_str()), 0);
    const std::string line = testing::read_text(out);
    const auto from = line.find("SHA256:");
    return line.substr(from, line.find(' ', from) - from);
}

// A data folder whose Site Manager holds one site for `url`.
void save_site(const TempDir& appdata, const std::string& url, bool allow_insecure) {
    SettingsStore store = SettingsStore::open((appdata.path() / "Quillaton" / "data").string());
    FilesPrefs prefs;
    SavedSite site;
    site.name = "test";
    site.url = url;
    site.allow_insecure = allow_insecure;
    prefs.sites.push_back(site);
    ASSERT_TRUE(save_files_prefs(store, "files", prefs));
    ASSERT_TRUE(store.flush().has_value());
}

// The console report of a server folder over every kind of connection, run
// as the real program against the real servers: a folder it couldn't read
// is said on the error stream in the program's words and ends with status
// 1; a saved site that allows a connection in the clear is connected to; a
// typed password never shows in the report.
TEST(QuillatonProgram, ServerFoldersSayWhyNothingWasRead) {
    if (geteuid() != 0) QUILL_SKIP_OR_FAIL() << "ProFTPD needs root (port 990, chroot)";
    if (!fs::exists("/usr/sbin/sshd")) QUILL_SKIP_OR_FAIL() << "needs openssh-server";
    PlainProftpd ftp;
    if (ftp.status == 77) QUILL_SKIP_OR_FAIL() << "ProFTPD isn't installed";
    ASSERT_EQ(ftp.status, 0) << "ProFTPD didn't start";
    testing::write_text(ftp.root() / "docs" / "a.txt", "hello!");
    testing::write_text(ftp.root() / "docs" / "sub" / "b.txt", "hi\n");
    testing::ApacheDav dav;
    ASSERT_TRUE(dav.start([](const fs::path& www) {
        testing::write_text(www / "docs" / "a.txt", "hello!");
        testing::write_text(www / "docs" / "sub" / "b.txt", "hi\n");
    })) << "Apache didn't start";
    testing::Sshd sshd;
    ASSERT_EQ(sshd.started, 0);
    fs::create_directories(sshd.home() / "docs");
    testing::write_text(sshd.home() / "docs" / "a.txt", "hello!");

    const std::string ftp_at = fmt::format("tester:{}@127.0.0.1:{}", ftp.password, ftp.port);
    const std::string dav_at = fmt::format("tester:tester-pw@127.0.0.1:{}", dav.port);
    const std::string fingerprint = key_fingerprint_of(sshd.srv() / "host_key.pub");
    const std::string kPlain = "Not connected: the connection wouldn't be encrypted.";
    const std::string kRead = "9 B in 2 files, 2 folders (S.SSs, 0 unreadable)\n";
    struct Case {
        std::string name, typed;
        std::optional<std::string> site;  // a saved site that allows unencrypted connections
        std::optional<std::string> trusted;  // the certificate authority the system trusts
        int status;
        std::string header;                // the report's first line from its ": "
        std::vector<std::string> said;     // on the error stream
    };
    const std::vector<Case> cases = {
        {"ftp, no saved site", "ftp://" + ftp_at + "/docs", {}, {}, 1,
         "0 B in 0 files, 0 folders (S.SSs, 1 unreadable)\n", {kPlain}},
        {"ftp, a saved site that allows it", "ftp://" + ftp_at + "/docs",
         fmt::format("ftp://tester@127.0.0.1:{}/", ftp.port), {}, 0, kRead, {}},
        {"ftps", "ftps://" + ftp_at + "/docs", {}, ftp.ca_file(), 0, kRead, {}},
        {"ftps, a certificate nobody trusts", "ftps://" + ftp_at + "/docs", {}, {}, 1,
         "0 B in 0 files, 0 folders (S.SSs, 1 unreadable)\n", {"certificate isn't one your system trusts"}},
        {"dav, no saved site", "dav://" + dav_at + "/docs", {}, {}, 1,
         "0 B in 0 files, 0 folders (S.SSs, 1 unreadable)\n", {kPlain}},
        {"http, no saved site", "http://" + dav_at + "/docs/", {}, {}, 1,
         "0 B in 0 files, 0 folders (S.SSs, 1 unreadable)\n", {kPlain}},
        {"http, a saved site that allows it", "http://" + dav_at + "/docs/",
         fmt::format("dav://tester@127.0.0.1:{}/", dav.port), {}, 0, kRead, {}},
        {"davs, reached over TLS", fmt::format("davs://tester:tester-pw@127.0.0.1:{}/docs", dav.tls_port), {}, {}, 1,
         "0 B in 0 files, 0 folders (S.SSs, 1 unreadable)\n", {"certificate isn't one your system trusts"}},
        {"sftp, a key not known here", sshd.server().root_text() + (sshd.home() / "docs").string(), {}, {}, 1,
         "0 B in 0 files, 0 folders (S.SSs, 1 unreadable)\n",
         {"Not connected: the server's identity wasn't accepted.", fingerprint}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir appdata, profile, cwd;
        if (c.site) save_site(appdata, *c.site, true);
        RunOptions options;
        options.cwd = cwd.path();
        options.env = {{"APPDATA", appdata.str()},       {"USERPROFILE", profile.str()},
                       {"SSH_AUTH_SOCK", std::nullopt},  {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                       {"DISPLAY", std::nullopt},        {"WAYLAND_DISPLAY", std::nullopt},
                       {"SSL_CERT_FILE", c.trusted}};
        RunResult r = run_program(kBinary, {"quillaton", "--cli", c.typed}, options);
        EXPECT_EQ(r.exit_code, c.status) << r.err;
        const std::string out = without_seconds(r.out);
        EXPECT_NE(out.find(": " + c.header), std::string::npos) << out;
        EXPECT_LT(out.find(": " + c.header), out.find('\n')) << out;
        EXPECT_EQ(out.find("pw@"), std::string::npos) << out;
        EXPECT_EQ(out.find(ftp.password), std::string::npos) << out;
        if (c.status == 0) EXPECT_EQ(r.err, "");
        for (const std::string& part : c.said) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
    }
}

// A folder that isn't there is said so, and a snapshot of it isn't saved
// (it would replace a good one with an empty tree); a snapshot that can't be
// saved ends the run with status 1 too.
TEST(QuillatonProgram, UnreadableFolderOrFailedSaveEndsWithStatusOne) {
    TempDir home;
    const fs::path kept = home.path() / "kept.vnsnap";
    write_file(kept, "earlier snapshot");
    struct Case {
        std::string path;
        std::string snapshot;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"missing", "", 1, "missing doesn't exist\n"},
        {"missing", kept.string(), 1, "missing doesn't exist\n\nCouldn't save the snapshot: missing couldn't be read\n"},
        {"tree", (home.path() / "no-folder" / "x.vnsnap").string(), 1, "\nCouldn't save the snapshot: "},
        {"tree", "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.snapshot);
        std::vector<std::string> args{"--cli", c.path};
        if (!c.snapshot.empty()) args.insert(args.end(), {"--save-snapshot", c.snapshot});
        RunResult r = run_quillaton(args, c.path == "tree" ? kFixtures : home.path(), home);
        EXPECT_EQ(r.exit_code, c.status);
        EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
        if (c.err.empty()) EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(read_file(kept), "earlier snapshot");
}

TEST(QuillatonProgram, CurrentFolderWhenNoPath) {
    TempDir home;
    RunResult r = run_quillaton({"--cli", "--top", "0"}, kFixtures / "tree" / "data", home);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(without_seconds(r.out),
              ".: 900 B in 3 files, 1 folder (S.SSs, 0 unreadable)\n\nLargest entries:\n\nBy extension:\n");
}

TEST(QuillatonProgram, HelpAndWindowCourse) {
    TempDir home;
    for (std::vector<std::string> args : {std::vector<std::string>{"-h"}, {"--help"}, {"--cli", "-h", "tree"}}) {
        RunResult r = run_quillaton(args, kFixtures, home);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, kUsageLine);
        EXPECT_EQ(r.err, "");
    }
}

TEST(QuillatonProgram, HelpStillCarriesTheEarlierFolderOver) {
    TempDir home;
    write_file(home.path() / "vornik" / "app.ron", "old");
    RunResult r = run_quillaton({"-h"}, kFixtures, home);
    EXPECT_EQ(r.out, kUsageLine);
    EXPECT_EQ(read_file(home.path() / "Quillaton" / "app.ron"), "old");
}

TEST(QuillatonProgram, BadPathsStillPrintTheReport) {
    TempDir home;
    write_file(home.path() / "plain.txt", "12345");
    struct Case { std::string path; int status; };
    for (const Case& c : {Case{"does-not-exist", 1}, Case{"plain.txt", 0}, Case{"--top=5", 1}}) {
        RunResult r = run_quillaton({"--cli", c.path}, home.path(), home);
        EXPECT_EQ(r.exit_code, c.status) << c.path << "\n" << r.err;
        EXPECT_EQ(r.signal, 0) << c.path;
        EXPECT_TRUE(r.out.starts_with(c.path + ": ")) << r.out;
        EXPECT_NE(r.out.find("\n\nLargest entries:\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\n\nBy extension:\n"), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(home.path() / "Quillaton" / "data" / "crash.log"));
    }
}

TEST(QuillatonProgram, NamesWithControlCharactersAreEscaped) {
    TempDir home;
    const fs::path tree = home.path() / "tree";
    write_file(tree / "\x1b[2Jwipe.txt", "abc");
    write_file(tree / "plain \\ name", "ab");
    write_file(tree / "bad\xff", "a");
    RunResult r = run_quillaton({"--cli", "tree"}, home.path(), home);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_NE(r.out.find("  \u241B[2Jwipe.txt\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  plain \\ name\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  bad\xEF\xBF\xBD\n"), std::string::npos) << r.out;
}

TEST(QuillatonProgram, SavesTheSnapshot) {
    TempDir home;
    const fs::path file = home.path() / "scan.vnsnap";
    RunResult r = run_quillaton({"--cli", "tree", "--save-snapshot", file.string()}, kFixtures, home);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(without_seconds(r.out), std::string(kTreeReport) + "\nSnapshot saved to " + file.string() + "\n");
    std::string bytes = read_file(file);
    EXPECT_TRUE(bytes.starts_with("VNSNAP1\n"));
    auto back = read_snapshot(file.string());
    ASSERT_TRUE(back.has_value()) << back.error().message;
    // Saved with the folder given relative to the working folder, the
    // snapshot holds the folder's absolute path.
    EXPECT_EQ(back->root, (kFixtures / "tree").string());
    EXPECT_EQ(back->tree.size, 2000u);
    EXPECT_EQ(back->tree.children.size(), 4u);
}

TEST(QuillatonProgram, ClosedOutputStillSavesTheSnapshot) {
    TempDir home;
    const fs::path file = home.path() / "scan.vnsnap";
    RunOptions options;
    options.cwd = kFixtures;
    options.env = {{"APPDATA", home.str()}};
    options.closed_stdout = true;
    RunResult r = run_program(kBinary, {"quillaton", "--cli", "tree", "--save-snapshot", file.string()}, options);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(read_file(file).starts_with("VNSNAP1\n"));
}

TEST(QuillatonProgram, FailedSnapshotSaveGoesToTheErrorStreamOnly) {
    TempDir home;
    fs::create_directories(home.path() / "a-folder");
    for (std::string target : {(home.path() / "missing" / "x.vnsnap").string(), (home.path() / "a-folder").string()}) {
        RunResult r = run_quillaton({"--cli", "tree", "--save-snapshot", target}, kFixtures, home);
        EXPECT_EQ(r.exit_code, 1) << target;
        EXPECT_EQ(without_seconds(r.out), kTreeReport);
        EXPECT_TRUE(r.err.starts_with("\nCouldn't save the snapshot: ")) << r.err;
        EXPECT_TRUE(r.err.ends_with("\n"));
        EXPECT_GT(r.err.size(), std::string("\nCouldn't save the snapshot: \n").size());
    }
    EXPECT_TRUE(fs::is_directory(home.path() / "a-folder"));
}

// What a node is: its kind, identity and device number, so a replaced node shows.
struct NodeFacts {
    mode_t type = 0;
    ino_t inode = 0;
    dev_t rdev = 0;
    bool operator==(const NodeFacts&) const = default;
};

void PrintTo(const NodeFacts& n, std::ostream* out) {
    *out << fmt::format("(type {:o}, inode {}, device {:x})", static_cast<unsigned>(n.type),
                        static_cast<std::uint64_t>(n.inode), static_cast<std::uint64_t>(n.rdev));
}

NodeFacts node_facts(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return {st.st_mode & S_IFMT, st.st_ino, st.st_rdev};
}

// A target and the node it is or leads to.
struct NodeCase {
    std::string target;
    std::string node;
};

// Saves the snapshot onto each target in `dir`, which holds nothing but the
// nodes and links of the cases: the save is refused in the console report's
// words and with its exit status for a failed save, the node and the link
// stay as they were, and no part file is left behind.
std::vector<std::string> sorted_names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void expect_save_refused(const TempDir& home, const fs::path& dir, const std::vector<NodeCase>& cases) {
    const std::vector<std::string> before = sorted_names(dir);
    for (const NodeCase& c : cases) {
        SCOPED_TRACE(c.target);
        const fs::path target = dir / c.target;
        const NodeFacts node_before = node_facts(dir / c.node), target_before = node_facts(target);
        RunResult r = run_quillaton({"--cli", "tree", "--save-snapshot", target.string()}, kFixtures, home);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(without_seconds(r.out), kTreeReport);
        EXPECT_EQ(r.err, "\nCouldn't save the snapshot: " + target.string() + " is not a regular file\n");
        EXPECT_EQ(node_facts(dir / c.node), node_before);
        EXPECT_EQ(node_facts(target), target_before);
    }
    EXPECT_EQ(sorted_names(dir), before);
}

TEST(QuillatonProgram, SnapshotSaveLeavesAFifoUntouched) {
    TempDir home;
    const fs::path dir = home.path() / "targets";
    fs::create_directories(dir);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink("fifo", dir / "link-to-fifo");
    expect_save_refused(home, dir, {{"fifo", "fifo"}, {"link-to-fifo", "fifo"}});
}

TEST(QuillatonProgram, SnapshotSaveLeavesADeviceNodeUntouched) {
    if (::geteuid() != 0) QUILL_SKIP_OR_FAIL() << "only root can make a device node";
    TempDir home;
    const fs::path dir = home.path() / "targets";
    fs::create_directories(dir);
    // The device of /dev/null, made here so that nothing outside the test can suffer.
    ASSERT_EQ(::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    fs::create_symlink("null", dir / "link-to-device");
    expect_save_refused(home, dir, {{"null", "null"}, {"link-to-device", "null"}});
    EXPECT_EQ(node_facts(dir / "null").rdev, makedev(1, 3));
}

TEST(QuillatonProgram, AllFsEntersAnotherFileSystem) {
    TempDir home;
    write_file(home.path() / "tree" / "own.txt", "12345");
    fs::create_directories(home.path() / "tree" / "mnt");
    // A private mount namespace: the mount ends with the child.
    const std::string script =
        "mount -t tmpfs quill-test mnt || exit 77; head -c 3000 /dev/zero > mnt/big.bin || exit 77; "
        "\"$0\" --cli . --top 5; echo ---; \"$0\" --cli . --all-fs --top 5";
    RunOptions options;
    options.cwd = home.path() / "tree";
    options.env = {{"APPDATA", home.str()}};
    RunResult r = run_program("/usr/bin/unshare", {"unshare", "-m", "--propagation", "private", "sh", "-c", script,
                                                   kBinary.string()},
                              options);
    if (r.exit_code != 0) QUILL_SKIP_OR_FAIL() << "no private mount here: " << r.err;
    auto sep = r.out.find("---\n");
    ASSERT_NE(sep, std::string::npos);
    std::string one_fs = r.out.substr(0, sep), all_fs = r.out.substr(sep + 4);
    EXPECT_TRUE(one_fs.starts_with(".: 5 B in 1 file")) << one_fs;
    EXPECT_TRUE(all_fs.starts_with(".: 2.9 KB in 2 files")) << all_fs;
    EXPECT_NE(all_fs.find("  mnt/\n"), std::string::npos) << all_fs;
}

// The program's own crash report covers the console course: a fatal signal
// on the first thread while it writes the report leaves "crash.log" in the
// storage folder and the message on the error stream (no display).
TEST(QuillatonProgram, FailureDuringTheReportWritesTheCrashLog) {
    TempDir home;
    // A report longer than a pipe holds, so the program waits in its write.
    for (int i = 0; i < 2500; ++i) write_file(home.path() / "tree" / fmt::format("file-{:04}.dat", i), "");
    const fs::path err_file = home.path() / "err";
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(err, 2);
        if (::chdir(home.path().c_str()) != 0) ::_exit(126);
        ::setenv("APPDATA", home.path().c_str(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::execl(kBinary.c_str(), "quillaton", "--cli", "tree", "--top", "100000", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char first[64];
    ASSERT_GT(::read(fds[0], first, sizeof first), 0);  // the report has begun
    ::syscall(SYS_tgkill, child, child, SIGSEGV);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(fds[0]);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::string log = read_file(home.path() / "Quillaton" / "data" / "crash.log");
    EXPECT_TRUE(std::regex_search(
        log, std::regex(R"(^Quillaton 0\.2\.0 crashed \(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d, thread main\)\n\n)")))
        << log;
    EXPECT_NE(log.find("(SIGSEGV) sent by process "), std::string::npos) << log;
    const std::string err = read_file(err_file);
    EXPECT_NE(err.find("Quillaton crashed\nQuillaton stopped because of a bug:\n\n"), std::string::npos) << err;
    EXPECT_NE(err.find("The details are saved in\n" + (home.path() / "Quillaton" / "data" / "crash.log").string()),
              std::string::npos)
        << err;
}

}  // namespace
}  // namespace quill
