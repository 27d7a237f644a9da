// The connection log's texts, the rows of a server item's Properties, the
// permissions editor's rules, and permission changes on a fake server over
// a real folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/remote/server_windows.hpp"
#include "base/units.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "support/fake_remote_fs.hpp"
#include "support/temp_folder.hpp"
#include "support/unprivileged.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;

// Checks the server windows at three depths. Pure text and rule functions are called with literal
// values, property rows are built from hand-filled RemotePropsState objects, and permission jobs
// run through a FakeServer whose root is a temporary folder, so results can be read back from disk
// with lstat. The PermissionJob fixture installs that server as the SFTP connector before each
// test and takes it out afterwards. The last test leaves the connector out and walks a
// FakeRemoteFs directly under an unprivileged account.
TEST(ConnectionLogTexts, RoundTripInWholeMilliseconds) {
    EXPECT_FALSE(round_trip_text(std::nullopt));
    EXPECT_EQ(round_trip_text(900us), std::optional<std::string>("Round trip: about 0 ms"));
    // One nanosecond short of 43 ms still reads 42, so the text cuts off the fraction and doesn't
    // round.
    EXPECT_EQ(round_trip_text(std::chrono::nanoseconds(42'999'999)), std::optional<std::string>("Round trip: about 42 ms"));
    const LogLine line{"Connected", std::chrono::system_clock::now(), 0};
    const std::string text = log_line_text(line);
    // Eight characters of clock time (hh:mm:ss), two blanks, then the nine letters of "Connected".
    // The time depends on the clock, so only its length and first colon are checked.
    ASSERT_EQ(text.size(), 8u + 2 + 9);
    EXPECT_EQ(text[2], ':');
    EXPECT_EQ(text.substr(8), "  Connected");
}

TEST(PermissionRules, OctalTextAndSymbols) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> bits;
    };
    // Digits are read as octal: 8 is refused, and so is 7a, because the whole text must be digits.
    // Blanks around it and a leading plus are accepted, but a plus alone or a minus is not.
    const Case cases[] = {{"755", 0755}, {"+644", 0644}, {" 640 ", 0640}, {"4755", 04755}, {"0", 0},
                          {"8", std::nullopt}, {"7a", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},
                          {"-644", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(parse_octal_text(c.text), c.bits) << c.text;
    EXPECT_EQ(symbolic_mode(0755), "rwxr-xr-x");
    // The nine letters cover the low nine bits, so the extra 04000 leaves no trace: 04640 reads
    // the same as 0640.
    EXPECT_EQ(symbolic_mode(04640), "rw-r-----");
    EXPECT_EQ(octal_text(0640), "640");
    EXPECT_EQ(octal_text(0), "0");
    // Each read bit brings the run bit of its own class: 6 becomes 7, 4 becomes 5 and 0 stays 0.
    // The next case has write without read and so gains nothing.
    EXPECT_EQ(folder_bits(0640), 0750u);
    EXPECT_EQ(folder_bits(0200), 0200u);
    EXPECT_EQ(permission_result_text(1), "\u2714 Changed.");
    EXPECT_EQ(permission_result_text(4), "\u2714 Changed 4 items.");
}

TEST(PermissionRules, ApplyHasSomethingToDo) {
    RemotePropsState s;
    // The server's value carries the file type too (0100000). It must be masked off before
    // comparing, or an unchanged 0644 would look like a change.
    s.meta = RemoteMeta{.permissions = 0100644};
    s.bits = 0644;
    EXPECT_FALSE(permission_apply_enabled(s));
    s.bits = 0600;
    EXPECT_TRUE(permission_apply_enabled(s));
    s.bits = 0644;
    // The bits match the item itself, but items inside it may differ, so a recursive change is
    // still worth applying.
    s.recursive = true;
    EXPECT_TRUE(permission_apply_enabled(s));
    // Bits the server didn't give can't be the start of a change.
    s.meta->permissions.reset();
    EXPECT_FALSE(permission_apply_enabled(s));
    s.bits = 0600;
    EXPECT_FALSE(permission_apply_enabled(s));
}

// Turns the rows into a map, so tests don't depend on row order. Check for an absent row with
// count, since reading it with [] would insert an empty one.
std::map<std::string, std::string> rows_of(const RemotePropsState& s) {
    std::map<std::string, std::string> out;
    for (const auto& [label, value] : remote_property_rows(s)) out[label] = value;
    return out;
}

TEST(PropertyRows, WhatEachItemShows) {
    set_active_size_units(SizeUnits::Binary);
    RemotePropsState file;
    file.path = "sftp://bob@host/srv/shots/a.exr";
    // No uid is given and modified is 0, which stands for an unknown time. The first shows as "?"
    // beside the known group, the second gives no row at all.
    file.meta = RemoteMeta{.permissions = 0644, .gid = 1000, .size = 1536, .modified = 0};
    auto rows = rows_of(file);
    EXPECT_EQ(rows["Name"], "a.exr");
    EXPECT_EQ(rows["Server"], "\U0001F512 bob@host (SFTP (SSH))");
    EXPECT_EQ(rows["Folder"], "/srv/shots");
    EXPECT_EQ(rows["Type"], "File");
    // With binary units 1536 / 1024 = 1.5, and the exact byte count follows in brackets.
    EXPECT_EQ(rows["Size"], "1.5 KB (1536 bytes)");
    EXPECT_EQ(rows.count("Modified"), 0u);
    EXPECT_EQ(rows["Owner, group"], "? : 1000");

    RemotePropsState top;
    top.path = "ftp://host/name";
    top.meta = RemoteMeta{.modified = 1, .is_dir = true, .is_link = true};
    top.link_target = "/elsewhere";
    rows = rows_of(top);
    // The item lies directly under the root, so its parent is "/" and not an empty text.
    EXPECT_EQ(rows["Folder"], "/");
    EXPECT_EQ(rows["Type"], "Link to a folder");
    EXPECT_EQ(rows["Points to"], "/elsewhere");
    EXPECT_EQ(rows.count("Size"), 0u);
    EXPECT_EQ(rows.count("Modified"), 1u);
    EXPECT_EQ(rows.count("Owner, group"), 0u);
    // The padlock takes four bytes in UTF-8, so substr(0, 4) is exactly that one character.
    EXPECT_EQ(rows["Server"].substr(0, 4), "\U0001F513");

    RemotePropsState failed;
    failed.path = "davs://host/x";
    failed.error = "Not found";
    rows = rows_of(failed);
    // An error takes a row with an empty label. Name still shows, because it comes from the path
    // and needs no answer from the server.
    EXPECT_EQ(rows[""], "Not found");
    EXPECT_EQ(rows.count("Type"), 0u);
    EXPECT_EQ(rows["Name"], "x");
}

struct PermissionJob : ::testing::Test {
    testing::TempFolder dir;
    testing::FakeServer server{dir.path().string()};
    std::string host = testing::test_host();
    void SetUp() override { server.install(RemoteKind::Sftp); }
    // The connector is shared by the whole process. Left installed, it would reach into later
    // tests after this server and its folder are gone.
    void TearDown() override { set_connector(RemoteKind::Sftp, nullptr); }
    std::string at(const std::string& p) { return "sftp://u@" + host + p; }
    std::uint32_t mode(const std::string& rel) {
        // lstat looks at a link itself and not its target. If the call fails, the zeroed struct
        // makes the result 0, which no expectation here accepts.
        struct stat st{};
        ::lstat((dir.path() / rel).c_str(), &st);
        return st.st_mode & 07777;
    }
};

TEST_F(PermissionJob, RecursiveGivesFoldersRunWhereTheyHaveRead) {
    std::filesystem::create_directories(dir.path() / "top/sub");
    std::ofstream(dir.path() / "top/sub/f") << "x";
    std::ofstream(dir.path() / "top/g") << "y";
    std::filesystem::create_symlink("g", dir.path() / "top/link");
    const PermissionResult r = set_permissions_job(at("/top"), 0640, true);
    ASSERT_FALSE(r.error) << *r.error;
    // The four are top, sub, f and g. The link is skipped, so its target g isn't counted twice.
    EXPECT_EQ(r.changed, 4u);
    EXPECT_EQ(mode("top"), 0750u);
    EXPECT_EQ(mode("top/sub"), 0750u);
    EXPECT_EQ(mode("top/sub/f"), 0640u);
    EXPECT_EQ(mode("top/g"), 0640u);
    const auto lines = connection_log_lines("sftp://u@" + host);
    ASSERT_FALSE(lines.empty());
    // The log names the bits the folder itself got, 750, and not the 640 that was asked for.
    EXPECT_EQ(lines.back().text, "Permissions of /top set to 750 (4 items)");

    const PermissionResult one = set_permissions_job(at("/top/g"), 0600, false);
    EXPECT_EQ(one.changed, 1u);
    EXPECT_EQ(mode("top/g"), 0600u);
    EXPECT_EQ(connection_log_lines("sftp://u@" + host).back().text, "Permissions of /top/g set to 600");
    // Not recursive on a folder: the folder alone, with the bits as given.
    EXPECT_EQ(set_permissions_job(at("/top"), 0700, false).changed, 1u);
    EXPECT_EQ(mode("top/sub"), 0750u);
}

TEST_F(PermissionJob, FailuresAreShownAndNotLogged) {
    std::filesystem::create_directories(dir.path() / "d");
    EXPECT_EQ(set_permissions_job("/local/path", 0644, false).error, std::optional<std::string>("not a server path"));
    const PermissionResult missing = set_permissions_job(at("/nope"), 0644, false);
    ASSERT_TRUE(missing.error);
    server.on_new = [](testing::FakeRemoteFs& fs) {
        fs.fail_next("set_permissions", RemoteError{RemoteErrorKind::PermissionDenied, "Permission denied"});
    };
    // The job on /nope may have left a connection open. Dropping it makes the next job create a
    // new file system, where on_new plants the failure.
    disconnect_server(at("/"));
    // Counted after the disconnect, so the loop below looks at just the lines the refused job
    // adds.
    const std::size_t before = connection_log_lines("sftp://u@" + host).size();
    const PermissionResult refused = set_permissions_job(at("/d"), 0644, false);
    ASSERT_TRUE(refused.error);
    for (std::size_t i = before; i < connection_log_lines("sftp://u@" + host).size(); ++i)
        EXPECT_EQ(connection_log_lines("sftp://u@" + host)[i].text.find("Permissions of"), std::string::npos);
}

TEST(PermissionWalk, BitsThatLockTheOwnerOutStillReachTheContents) {
    // The walk changes what is inside a folder before the folder: with bits
    // that leave its owner no Read or Run, a folder changed first could no
    // longer be listed. Root reads everything, so this runs as "nobody".
    testing::TempFolder dir;
    std::filesystem::create_directories(dir.path() / "top/sub");
    std::ofstream(dir.path() / "top/sub/f") << "x";
    std::ofstream(dir.path() / "top/g") << "y";
    // Only root can give files away. The items go to uid 65534 so that the unprivileged run owns
    // them and may change their modes.
    if (::geteuid() == 0)
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
            (void)!::lchown(e.path().c_str(), 65534, 65534);
    (void)!::chown(dir.path().c_str(), 65534, 65534);
    const std::string root = dir.path().string();
    // The lambda copies root and hands its outcome back as text, success or error alike, so one
    // comparison outside covers both.
    const std::string outcome = testing::as_unprivileged([root] {
        testing::FakeRemoteFs fs(root);
        std::uint64_t changed = 0;
        auto done = set_permissions_recursive(fs, "/top", 0200, 0200, changed);
        return done ? "changed " + std::to_string(changed) : done.error().text;
    });
    EXPECT_EQ(outcome, "changed 3");
    ::chmod((dir.path() / "top/sub").c_str(), 0700);
    ::chmod((dir.path() / "top").c_str(), 0700);
}

}  // namespace
}  // namespace quill
