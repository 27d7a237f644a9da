// The single server operations over the connection table and the test
// backend: one reconnect, listings and their log lines, folder making,
// reading and fetching files, the scan's walk, and the local helpers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "fsys/remote/mod/operations.hpp"
#include "fsys/server_lister.hpp"
#include "support/fake_remote_fs.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::FakeServer;
using testing::TempFolder;

// Makes the parent folders too, so tests can name a deep path directly. An existing file is
// replaced.
void write_file(const fs::path& p, const std::string& body) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << body;
}

// The kind is only Other, so it doesn't tell a dropped connection from other failures; the text
// reappears in the log line checked below.
const RemoteError kDropped{RemoteErrorKind::Other, "Socket error: disconnected"};
const RemoteError kDenied{RemoteErrorKind::PermissionDenied, "Permission denied"};

// Each test serves a fresh temporary folder through the fake SFTP backend. The operations take
// either full address texts or a parsed server path, so the fixture keeps both forms of the same
// server, and the two must change together.
class Operations : public ::testing::Test {
protected:
    void SetUp() override {
        server.install(RemoteKind::Sftp);
        // Has no slash at the end, so at("/f") can simply append an absolute path.
        base = fmt::format("sftp://u@{}", testing::test_host());
        s = *parse_server_path(base + "/");
    }
    void TearDown() override { set_connector(RemoteKind::Sftp, nullptr); }
    std::string at(const std::string& p) const { return base + p; }
    // Adds up the true results of starts_with over the log of the current server s.
    std::size_t lines_starting(std::string_view start) const {
        std::size_t n = 0;
        for (const LogLine& l : connection_log_lines(s.root_text())) n += l.text.starts_with(start);
        return n;
    }

    TempFolder root;
    FakeServer server{root.str()};
    std::string base;
    ServerPath s;
};

// Each case arms a failure on the open connection, calls remote_stat once, and compares the new
// connections, the result and the log lines. Only a failure that kills the connection earns a
// second attempt; a refusal on a live connection is returned as it is.
TEST_F(Operations, OneReconnectWhenTheConnectionDropped) {
    write_file(root.path() / "f", "12345");
    struct Case {
        const char* name;
        RemoteError first;  // the first attempt's failure
        bool drops;         // ... and the connection is dead after it
        std::optional<RemoteError> second;     // the second attempt's failure
        std::optional<RemoteError> reconnect;  // the new connect's failure
        std::optional<RemoteError> result;     // none = success
        // Counts connections that succeeded, so a refused reconnect leaves this at 0.
        int connects;                          // after the first
        // Is 1 even when the reconnect is refused, because the line tells of the drop and not of
        // the new connection.
        std::size_t dropped_lines;
    };
    const RemoteError refused{RemoteErrorKind::ConnectionRefused, "refused"};
    const Case cases[] = {
        {"drop then success", kDropped, true, std::nullopt, std::nullopt, std::nullopt, 1, 1},
        {"drop twice", kDropped, true, kDropped, std::nullopt, kDropped, 1, 1},
        {"reconnect refused", kDropped, true, std::nullopt, refused, refused, 0, 1},
        {"denied while alive", kDenied, false, std::nullopt, std::nullopt, kDenied, 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new host name for each case gives it its own connection and its own log; otherwise
        // lines from earlier cases would be counted again.
        base = fmt::format("sftp://u@{}-{}", testing::test_host(), n++);
        s = *parse_server_path(base + "/");
        // Must come before connection_for: a hook left by the previous case would make this case's
        // first connection fail as well.
        server.on_new = nullptr;
        ASSERT_TRUE(connection_for(s));
        // Taken after the first connection, so the difference below holds only reconnects.
        const int before = server.connects();
        server.last()->fail_next("stat", c.first, c.drops);
        // Runs on each newly made connection, which here is the one made for the second attempt.
        if (c.second) server.on_new = [&](testing::FakeRemoteFs& fs) { fs.fail_next("stat", *c.second, true); };
        if (c.reconnect) server.refusals.push_back(*c.reconnect);
        auto meta = remote_stat(at("/f"));
        EXPECT_EQ(server.connects() - before, c.connects);
        if (!c.result) {
            ASSERT_TRUE(meta) << meta.error().text;
            EXPECT_EQ(meta->size, 5u);
        } else {
            ASSERT_FALSE(meta);
            // The caller gets the last failure: that of the second attempt or of the reconnect,
            // not the drop that started it.
            EXPECT_EQ(meta.error(), *c.result);
        }
        EXPECT_EQ(lines_starting("The connection dropped (Socket error: disconnected); connecting again"),
                  c.dropped_lines);
        // The newest connection is the one that served the second attempt, so its own count shows
        // whether there was another.
        const std::size_t stats = server.last()->calls("stat");
        EXPECT_LE(stats, 1u);  // never a third try
    }
    server.on_new = nullptr;
}

// The logged count is what the server sent: 245 files and 5 extra entries make 250. The two dot
// names are left out silently, and the three unusable names are left out with a line of their own,
// so 245 reach the caller.
TEST_F(Operations, ListingsLogTheirCountTimeAndUnsafeNames) {
    for (int i = 0; i < 245; ++i) write_file(root.path() / "big" / fmt::format("f{}", i), "");
    ASSERT_TRUE(connection_for(s));
    auto backend = server.last();
    // The name with a zero byte needs its length given; built from the literal alone, it would end
    // at "n".
    backend->extra_entries = {{".", RemoteMeta{.is_dir = true}}, {"..", RemoteMeta{.is_dir = true}},
                              {"a/b", {}}, {"", {}}, {std::string("n\0l", 3), {}}};
    auto listed = list_server_folder(s, "/big");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->size(), 245u);
    const auto lines = connection_log_lines(s.root_text());
    ASSERT_GE(lines.size(), 2u);
    // The line with the count comes first and the one about left-out names after it, hence the
    // last but one.
    EXPECT_TRUE(lines[lines.size() - 2].text.starts_with("Listed /big: 250 items in ")) << lines[lines.size() - 2].text;
    EXPECT_EQ(lines.back().text, "Left out 3 item(s) in /big with names that aren't safe to use");
    EXPECT_EQ(lines.back().kind, 1);
    EXPECT_FALSE(best_round_trip(s.root_text()));  // 200 or more entries: no sample

    backend->extra_entries = {{".", RemoteMeta{.is_dir = true}}, {"..", RemoteMeta{.is_dir = true}}};
    write_file(root.path() / "small" / "x", "");
    ASSERT_TRUE(list_server_folder(s, "/small"));
    // One file and the two dot names make 3. This is also the last line, so dot names alone cause
    // no line about names left out.
    EXPECT_TRUE(connection_log_lines(s.root_text()).back().text.starts_with("Listed /small: 3 items in "));
    // With 3 entries the listing is short enough for its time to count as a round trip.
    EXPECT_TRUE(best_round_trip(s.root_text()));

    EXPECT_FALSE(list_server_folder(s, "/gone"));
    EXPECT_EQ(connection_log_lines(s.root_text()).back().text,
              "Couldn't list /gone: It isn't there (the server says no such file or folder).");
}

// The same folder is read as full addresses and as entries for the file lists. Results are sorted
// first, since the order of a listing isn't promised.
TEST_F(Operations, ListingsReachTheFileListsAndPathForms) {
    write_file(root.path() / "d" / ".hidden", "abc");
    fs::create_directories(root.path() / "d" / "sub");
    auto now = list_server_folder_now(at("/d"));
    ASSERT_TRUE(now);
    std::sort(now->begin(), now->end());
    EXPECT_EQ(*now, (std::vector<std::string>{at("/d/.hidden"), at("/d/sub")}));
    // The function that does the listing is passed in, so the same conversion works over the cache
    // and over a direct read.
    auto entries = list_server_folder_with(at("/d"), cached_list);
    ASSERT_TRUE(entries);
    std::sort(entries->begin(), entries->end(), [](auto& a, auto& b) { return a.name < b.name; });
    // The time is copied from the result itself, so it takes no part in this comparison; all other
    // fields do.
    EXPECT_EQ((*entries)[0], (FolderEntry{".hidden", 3, (*entries)[0].modified, false, false, true}));
    EXPECT_EQ((*entries)[1].is_dir, true);
    // Folders report size 0, whatever the server's own figure is.
    EXPECT_EQ((*entries)[1].size, 0u);
    EXPECT_EQ(list_server_folder_with("/local", cached_list).error().message, "not a server path");
    EXPECT_EQ(list_server_folder_with(at("/none"), list_server_folder).error().message,
              "It isn't there (the server says no such file or folder).");
}

// Starts below the part that exists: "/one" is kept, and "two" and "three" are made. A plain file
// anywhere on the way ends it with AlreadyExists.
TEST_F(Operations, EnsureFolderMakesWhatIsMissing) {
    fs::create_directories(root.path() / "one");
    ASSERT_TRUE(ensure_server_folder(at("/one/two/three")));
    EXPECT_TRUE(fs::is_directory(root.path() / "one" / "two" / "three"));
    write_file(root.path() / "file", "x");
    auto blocked = ensure_server_folder(at("/file/inner"));
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error(), (RemoteError{RemoteErrorKind::AlreadyExists, "a file is in the way"}));
    EXPECT_EQ(ensure_server_folder("/local").error().kind, RemoteErrorKind::InvalidInput);
}

TEST_F(Operations, ChangesRenamesAndDeletes) {
    ASSERT_TRUE(remote_make_folder(at("/m")));
    const std::string body = "hello";
    ASSERT_TRUE(remote_write_file(at("/m/f.txt"), std::as_bytes(std::span(body))));
    ASSERT_TRUE(remote_rename(at("/m/f.txt"), at("/m/g.txt")));
    EXPECT_TRUE(fs::exists(root.path() / "m" / "g.txt"));
    // The same host with another user counts as a different server, so the rename is refused as
    // one across devices.
    auto across = remote_rename(at("/m/g.txt"), fmt::format("sftp://other@{}/g", testing::test_host()));
    ASSERT_FALSE(across);
    EXPECT_EQ(across.error(), (RemoteError{RemoteErrorKind::CrossDevice, "different servers"}));
    EXPECT_EQ(remote_stat("/tmp").error(), (RemoteError{RemoteErrorKind::InvalidInput, "not a server path"}));
    // The folder still holds "g.txt", so deleting works on whole trees.
    ASSERT_TRUE(remote_delete(at("/m")));
    EXPECT_FALSE(fs::exists(root.path() / "m"));
    EXPECT_EQ(remote_stat(at("/m")).error().kind, RemoteErrorKind::NotFound);

    // A dropped upload starts again from the first byte on the new connection.
    ASSERT_TRUE(connection_for(s));
    // The write must succeed in spite of this failure, and the file must hold "hello" exactly
    // once.
    server.last()->fail_next("upload", kDropped, true);
    ASSERT_TRUE(remote_write_file(at("/again.txt"), std::as_bytes(std::span(body))));
    std::ifstream in(root.path() / "again.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello");
}

TEST_F(Operations, ReadingAFileStopsAtItsLimit) {
    write_file(root.path() / "small.txt", "0123456789");
    // The limit is inclusive: 10 bytes pass with a limit of 10 and fail with 9. The message names
    // the size found, not the limit.
    auto read = read_server_file(at("/small.txt"), 10);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 10u);
    auto big = read_server_file(at("/small.txt"), 9);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().text, "it's 10 B, too big");
    // A server that sends more than it announced is stopped at the limit.
    ASSERT_TRUE(connection_for(s));
    // The announced size of 10 is within the limit of 100, so only counting the bytes as they
    // arrive can stop this. The 10 bytes and one chunk of 4096 make 4106, which is shown as 4.0
    // KB.
    server.last()->oversend = 1'000'000;
    auto flood = read_server_file(at("/small.txt"), 100);
    ASSERT_FALSE(flood);
    EXPECT_EQ(flood.error().text, "it's 4.0 KB, too big");  // what had arrived: the file and one chunk more
}

TEST_F(Operations, FetchedCopiesAreReusedPerVersionInAPrivateFolder) {
    TempFolder runtime;
    fs::permissions(runtime.path(), fs::perms::owner_all);
    // The copies go below the folder this variable names, so the test points it at a temporary one
    // before the first fetch.
    setenv("XDG_RUNTIME_DIR", runtime.str().c_str(), 1);
    write_file(root.path() / "pic.png", "abcdef");
    auto first = fetch_to_temp(at("/pic.png"), 100);
    ASSERT_TRUE(first) << first.error().text;
    EXPECT_TRUE(first->starts_with(runtime.str() + "/quillaton-remote/"));
    EXPECT_TRUE(first->ends_with("/pic.png"));
    EXPECT_EQ(fs::status(runtime.path() / "quillaton-remote").permissions(), fs::perms::owner_all);
    // Remembered so that the second fetch can be shown to reuse the copy: same path, and no
    // further download.
    const int downloads = server.last()->calls("download");
    auto second = fetch_to_temp(at("/pic.png"), 100);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(server.last()->calls("download"), downloads);
    // The size goes from 6 to 8 bytes, so the version differs even if both writes get the same
    // time. A changed file gets a new path, and the old copy isn't overwritten.
    write_file(root.path() / "pic.png", "abcdefgh");
    auto third = fetch_to_temp(at("/pic.png"), 100);
    ASSERT_TRUE(third);
    EXPECT_NE(*third, *first);
    EXPECT_EQ(fs::file_size(*third), 8u);
    // The finished copy must stand alone: no file under the temporary download name may remain
    // beside it.
    for (const auto& e : fs::directory_iterator(fs::path(*third).parent_path()))
        EXPECT_FALSE(e.path().filename().string().ends_with(".vornik-part"));

    // The size is checked although a copy of these 8 bytes was already fetched above.
    EXPECT_EQ(fetch_to_temp(at("/pic.png"), 4).error().text, "it's 8 B, too big to fetch for this");
    fs::create_directories(root.path() / "dir");
    EXPECT_EQ(fetch_to_temp(at("/dir"), 100).error().text, "it's a folder");
}

TEST(PrivateFolder, RefusesLinksOthersFoldersAndOpenModes) {
    TempFolder t;
    const std::string made = t.str() + "/made";
    ASSERT_TRUE(private_folder(made));
    EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all);
    fs::create_directory(t.path() / "open");
    // Reading and entering by the group is already enough for a refusal, even without write
    // permission.
    fs::permissions(t.path() / "open", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_FALSE(private_folder(t.str() + "/open"));
    // The link leads to the folder accepted above, so it's refused for being a link and not for
    // where it leads.
    fs::create_directory_symlink(made, t.path() / "link");
    EXPECT_FALSE(private_folder(t.str() + "/link"));
    write_file(t.path() / "file", "x");
    EXPECT_FALSE(private_folder(t.str() + "/file"));
    // Giving a folder to another user needs root, so this part is skipped in an ordinary run.
    if (::geteuid() == 0) {
        fs::create_directory(t.path() / "theirs");
        ASSERT_EQ(::chown((t.str() + "/theirs").c_str(), 65534, 65534), 0);
        ::chmod((t.str() + "/theirs").c_str(), 0700);
        // The mode is 0700, as for an accepted folder, so the owner is the only reason left to
        // refuse.
        const auto refused = private_folder(t.str() + "/theirs");
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().message.find("isn't private to you"), std::string::npos);
    }
}

// One folder that can't be listed doesn't end the walk: it appears as a name in its parent but is
// never visited. The link "loop" is also only named; following it would add "loop/deep" and its
// file.
TEST_F(Operations, TheServerListerWalksAServerFolderPastAnUnlistableOne) {
    write_file(root.path() / "scan" / "a.txt", "aa");
    write_file(root.path() / "scan" / "locked" / "secret", "s");
    write_file(root.path() / "scan" / "open" / "deep" / "b.bin", "bbb");
    fs::create_directory_symlink(root.path() / "scan" / "open", root.path() / "scan" / "loop");
    ASSERT_TRUE(connection_for(s));
    server.last()->refuse_listing("/scan/locked");
    std::atomic<bool> stop{false};
    std::vector<std::string> visited;
    std::vector<std::string> names;
    auto lister = server_tree_lister(at("/scan"));
    ASSERT_TRUE(lister);
    // Called with a folder's path relative to the start, which is empty for the start itself, so
    // names there get no leading slash.
    auto walked = walk_listed_tree(*lister, stop, [&](std::string_view rel, std::span<const ListedEntry> entries) {
        visited.emplace_back(rel);
        for (const ListedEntry& e : entries) names.push_back(rel.empty() ? e.name : std::string(rel) + "/" + e.name);
    });
    ASSERT_TRUE(walked) << walked.error().message;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "locked", "loop", "open", "open/deep", "open/deep/b.bin"}));
    std::sort(visited.begin(), visited.end());
    EXPECT_EQ(visited, (std::vector<std::string>{"", "open", "open/deep"}));
    // A lister may also start at a single file; item() then describes that file.
    EXPECT_EQ(server_tree_lister(at("/scan/a.txt"))->item()->size, 2u);

    // Refusing the starting folder is different: with nothing to walk, the server's error becomes
    // the result.
    server.last()->refuse_listing("/scan");
    EXPECT_EQ(walk_listed_tree(*server_tree_lister(at("/scan")), stop, nullptr).error().message, "Permission denied");
    // With the flag set beforehand the walk ends as an error, "stopped", so it can't be taken for
    // a finished one.
    stop = true;
    EXPECT_EQ(walk_listed_tree(*server_tree_lister(at("/scan/open")), stop, nullptr).error().message, "stopped");
    EXPECT_FALSE(server_tree_lister(root.str()));
}

TEST_F(Operations, PropertiesOfALinkCarryItsTarget) {
    write_file(root.path() / "t", "x");
    fs::create_symlink("t", root.path() / "l");
    // The job is called directly and sends its answer before it returns, so try_recv finds both
    // answers without waiting, in the order they were asked for.
    auto [tx, rx] = make_channel<ServerItemFacts>();
    server_item_facts_job(ServerItemFactsJob{at("/l"), tx});
    server_item_facts_job(ServerItemFactsJob{at("/none"), tx});
    auto link = rx.try_recv();
    ASSERT_TRUE(link);
    ASSERT_TRUE(link->meta);
    // The facts are those of the link itself, and the target is the text stored in it, not a full
    // server address.
    EXPECT_TRUE(link->meta->is_link);
    EXPECT_EQ(link->link_target, "t");
    auto none = rx.try_recv();
    ASSERT_TRUE(none);
    // A failure is sent as a message too, so whoever waits for the answer gets one.
    EXPECT_EQ(none->error, "It isn't there (the server says no such file or folder).");
}

TEST(SshTerminal, ArgumentsKeepNamesBehindTheEndOfOptions) {
    // The brackets around the IPv6 address belong to the address form and are dropped for ssh. The
    // quote in "it's" becomes '\'', which closes the quoted text, adds one escaped quote and opens
    // it again, so the remote shell sees a single word.
    auto args = ssh_terminal_args("sftp://bob@[::1]:2222/it's");
    ASSERT_TRUE(args);
    EXPECT_EQ(*args, (std::vector<std::string>{"-t", "-p", "2222", "--", "bob@::1",
                                               "cd '/it'\\''s' && exec \"${SHELL:-/bin/sh}\" -l"}));
    // A user beginning with a hyphen stays part of the target, behind "--".
    args = ssh_terminal_args("sftp://-oProxy@h/");
    ASSERT_TRUE(args);
    // No "-p" here: the address names no port.
    EXPECT_EQ(*args, (std::vector<std::string>{"-t", "--", "-oProxy@h", "cd '/' && exec \"${SHELL:-/bin/sh}\" -l"}));
    // Settings are stored for the server, so they apply to "/x" as well, and the key file is
    // passed with "-i" ahead of "--".
    remember_site_settings("sftp://k@keyhost", SiteSettings{"/home/k/.ssh/id", false});
    EXPECT_EQ(*ssh_terminal_args("sftp://k@keyhost/x"),
              (std::vector<std::string>{"-t", "-i", "/home/k/.ssh/id", "--", "k@keyhost",
                                        "cd '/x' && exec \"${SHELL:-/bin/sh}\" -l"}));
    // Neither an FTP address nor a local path gives any arguments.
    EXPECT_FALSE(ssh_terminal_args("ftp://h/"));
    EXPECT_FALSE(ssh_terminal_args("/home"));
}

// The name from the server is used unchanged or refused outright, never repaired. The refusal
// repeats the name so the user can find it.
TEST(LocalNames, OnlyOneOrdinaryNameBecomesALocalFile) {
    for (const char* bad : {"", ".", "..", "a\\b", "a/", "a/b"}) {
        SCOPED_TRACE(bad);
        auto refused = local_name_for(bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(),
                  (RemoteError{RemoteErrorKind::InvalidData,
                               std::string("The server listed a name that can't be used on this computer: ") + bad}));
    }
    // Three dots, colons, a leading space and bytes that aren't valid UTF-8 are all ordinary in a
    // file name here.
    for (const char* good : {"a", "...", "ab:c", "C:x", "\xff.bin", " lead"}) EXPECT_EQ(local_name_for(good), good);
}

// Entries are read by name relative to an open folder, and each awkward kind of file has to give
// an entry, not an error.
TEST(LocalEntries, LinksSpecialFilesAndBytesAreKept) {
    TempFolder t;
    write_file(t.path() / ".dot", "12");
    fs::create_directory(t.path() / "dir");
    fs::create_directory_symlink(t.path() / "dir", t.path() / "dlink");
    fs::create_symlink(t.path() / "missing", t.path() / "broken");
    ::mkfifo((t.str() + "/fifo").c_str(), 0600);
    write_file(t.path() / "bad\xff", "123");
    // A time 100 seconds before 1970; the entry below reports it as 0, not as a negative or a huge
    // number.
    timespec old[2] = {{-100, 0}, {-100, 0}};
    ::utimensat(AT_FDCWD, (t.str() + "/.dot").c_str(), old, 0);
    const int fd = ::open(t.str().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(entry_from_local(fd, ".dot"), (FolderEntry{".dot", 2, 0, false, false, true}));
    // The folder flag comes from the target and the link flag from the name itself, so both are
    // set.
    const FolderEntry dlink = entry_from_local(fd, "dlink");
    EXPECT_TRUE(dlink.is_dir && dlink.is_link);
    EXPECT_EQ(dlink.size, 0u);
    // With the target missing there's nothing to follow, yet the link still gets an entry.
    const FolderEntry broken = entry_from_local(fd, "broken");
    EXPECT_TRUE(broken.is_link && !broken.is_dir);
    // Opening a pipe for reading normally waits for a writer, so an entry has to be made without
    // that.
    const FolderEntry fifo = entry_from_local(fd, "fifo");
    EXPECT_FALSE(fifo.is_dir || fifo.is_link);
    EXPECT_EQ(fifo.size, 0u);
    // The byte 0xff can't occur in UTF-8. The name must come back unchanged, or the file couldn't
    // be found by it again.
    EXPECT_EQ(entry_from_local(fd, "bad\xff").name, "bad\xff");
    EXPECT_EQ(entry_from_local(fd, "bad\xff").size, 3u);
    ::close(fd);
}

TEST(SipHash, MatchesTheReferenceVectors) {
    std::vector<std::byte> msg;
    for (int i = 0; i < 16; ++i) msg.push_back(static_cast<std::byte>(i));
    // The key bytes 00 to 0f taken as two little-endian words, so byte 00 is the lowest of k0 and
    // byte 08 the lowest of k1.
    const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
    // SipHash-2-4 with the key 00..0f over 00..(n-1): the published vectors.
    EXPECT_EQ(siphash(std::span(msg).first(0), k0, k1, 2, 4), 0x726fdb47dd0e0e31ULL);
    EXPECT_EQ(siphash(std::span(msg).first(1), k0, k1, 2, 4), 0x74f839c593dc67fdULL);
    // SipHash takes 8 bytes at a time, so length 8 is one whole word with nothing over, and 15
    // below is one word and the longest possible rest.
    EXPECT_EQ(siphash(std::span(msg).first(8), k0, k1, 2, 4), 0x93f5f5799a932462ULL);
    EXPECT_EQ(siphash(std::span(msg).first(15), k0, k1, 2, 4), 0xa129ca6149be45e5ULL);
    // SipHash-1-3 with both keys 0, as server copies are named.
    EXPECT_EQ(siphash(std::span(msg).first(0), 0, 0, 1, 3), 0xd1fba762150c532cULL);
    EXPECT_EQ(siphash(std::span(msg).first(1), 0, 0, 1, 3), 0x68a914128e01e473ULL);
}

}  // namespace
}  // namespace quill
