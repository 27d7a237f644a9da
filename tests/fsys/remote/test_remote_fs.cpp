// The remote file-system interface's shared rules: error kinds from server
// texts, the stop contract of byte moves, and the three tree walks, run on
// the test backend over a real folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fsys/remote/mod/remote_fs.hpp"
#include "support/fake_remote_fs.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::FakeRemoteFs;
using testing::TempFolder;

// Only the size matters to these tests, so the content is that many letters x.
void write_file(const fs::path& p, std::size_t size) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << std::string(size, 'x');
}

TEST(RemoteErrors, KindsComeFromServerTexts) {
    struct Case {
        const char* text;
        RemoteErrorKind kind;
    };
    // Letter case is ignored, and words decide more than codes: "550" alone stays Other. A bare
    // "no such" needs the 550 beside it, so "550 no such" is NotFound while "no such thing" is
    // Other.
    const Case cases[] = {
        {"550 No Such file", RemoteErrorKind::NotFound},
        {"550 NO SUCH thing", RemoteErrorKind::NotFound},
        {"No such file or directory", RemoteErrorKind::NotFound},
        {"404 Not Found", RemoteErrorKind::NotFound},
        {"550 Permission denied", RemoteErrorKind::PermissionDenied},
        {"403 FORBIDDEN", RemoteErrorKind::PermissionDenied},
        {"550", RemoteErrorKind::Other},
        {"connection reset", RemoteErrorKind::Other},
        {"553 Could not create file.", RemoteErrorKind::Other},
        {"530 Permission Denied for you", RemoteErrorKind::PermissionDenied},
        {"no such thing", RemoteErrorKind::Other},
        {"550 no such", RemoteErrorKind::NotFound},
        {"NOT FOUND", RemoteErrorKind::NotFound},
        {"521 \"/a\" directory already exists", RemoteErrorKind::AlreadyExists},
        {"553 File exists", RemoteErrorKind::AlreadyExists},
        {"the file does not exist", RemoteErrorKind::Other},
        {"450 ZUGRIFF VERBOTEN: PERMISSION DENIED", RemoteErrorKind::PermissionDenied},
        {"\u00C9CHEC: FORBIDDEN", RemoteErrorKind::PermissionDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const RemoteError e = error_from_text(c.text);
        EXPECT_EQ(e.kind, c.kind);
        // Matching without regard to case mustn't alter the text, which is kept exactly as the
        // server sent it.
        EXPECT_EQ(e.text, c.text);
    }
    EXPECT_EQ(error_from_errno(ENOSPC, "full").kind, RemoteErrorKind::StorageFull);
    EXPECT_EQ(error_from_errno(EROFS, "ro").kind, RemoteErrorKind::ReadOnlyFilesystem);
}

TEST(RemoteErrors, UsableNames) {
    for (const char* bad : {"", ".", "..", "a/b"}) EXPECT_FALSE(usable_entry_name(bad)) << bad;
    // The length is given because the name would otherwise end at the zero byte and pass as "a".
    EXPECT_FALSE(usable_entry_name(std::string("a\0b", 3)));
    // A backslash is fine in a name on the server; only local_name_for refuses it, when a local
    // file is to be made.
    for (const char* good : {"a", "...", "a\\b", " "}) EXPECT_TRUE(usable_entry_name(good)) << good;
}

// Counts the bytes it's given without keeping them. With fail set, each write is refused like one
// on a full disk and adds nothing to got.
class CollectSink final : public ByteSink {
public:
    RemoteResult<void> write(std::span<const std::byte> bytes) override {
        if (fail) return remote_fail(RemoteErrorKind::StorageFull, "No space left on device");
        got += bytes.size();
        return {};
    }
    std::size_t got = 0;
    bool fail = false;
};

TEST(RemoteMoves, AStopOnTheFirstChunkKeepsThatChunkAndSaysStopped) {
    TempFolder root;
    write_file(root.path() / "f", 10000);
    FakeRemoteFs fs(root.str());
    CollectSink sink;
    // The callback is asked after a chunk has been written, so saying no at once still leaves 4096
    // of the 10,000 bytes in the sink.
    auto done = fs.download("/f", sink, [](std::uint64_t) { return false; });
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), (RemoteError{RemoteErrorKind::Interrupted, "stopped"}));
    EXPECT_EQ(sink.got, 4096u);

    CollectSink full;
    full.fail = true;
    // The callback agrees to go on, so the error can only come from the sink, and it must arrive
    // with its own kind.
    auto failed = fs.download("/f", full, [](std::uint64_t) { return true; });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, RemoteErrorKind::StorageFull);
}

TEST(RemoteWalks, RemoveTreeRemovesALinkNeverWhatItLeadsTo) {
    TempFolder root;
    FakeRemoteFs remote(root.str());
    // The check gets the same folder twice, as the backend serves it and as it lies on disk.
    testing::expect_remove_tree_keeps_link_targets(remote, root.path(), "/");
}

TEST(RemoteWalks, RemoveTreeSkipsDotNamesAndStopsAtTheFirstFailure) {
    TempFolder root;
    write_file(root.path() / "d" / "a", 1);
    FakeRemoteFs remote(root.str());
    // These names turn up in each listing. Following ".." from "/d" would lead the deletion up to
    // the root, which is why the root is checked afterwards.
    remote.extra_entries = {{"..", RemoteMeta{.is_dir = true}}, {".", RemoteMeta{.is_dir = true}}};
    ASSERT_TRUE(remove_tree(remote, "/d"));
    EXPECT_TRUE(fs::exists(root.path()));

    write_file(root.path() / "e" / "a", 1);
    remote.extra_entries.clear();
    // Fails the first file removal, so "/e" can't be emptied and has to remain.
    remote.fail_next("remove_file", RemoteError{RemoteErrorKind::PermissionDenied, "Permission denied"});
    auto failed = remove_tree(remote, "/e");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, RemoteErrorKind::PermissionDenied);
    EXPECT_TRUE(fs::exists(root.path() / "e"));
    // A missing path is an error, not a deletion with nothing to do.
    EXPECT_FALSE(remove_tree(remote, "/missing"));
}

TEST(RemoteWalks, PermissionsReachEverythingButLinks) {
    TempFolder root;
    write_file(root.path() / "t" / "a", 1);
    write_file(root.path() / "t" / "sub" / "b", 1);
    write_file(root.path() / "other" / "c", 1);
    fs::create_directory_symlink(root.path() / "other", root.path() / "t" / "link");
    FakeRemoteFs remote(root.str());
    std::uint64_t changed = 0;
    // Files get 0600 and folders 0700, since a folder without the execute bit couldn't be entered.
    ASSERT_TRUE(set_permissions_recursive(remote, "/t", 0600, 0700, changed));
    // These are "a", "sub" and "sub/b"; neither the link nor "/t" itself is counted.
    EXPECT_EQ(changed, 3u);
    EXPECT_EQ(fs::status(root.path() / "t" / "sub" / "b").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(root.path() / "t" / "sub").permissions(), fs::perms::owner_all);
    // This file can be reached through the link, so it would have changed if the walk had followed
    // it.
    EXPECT_NE(fs::status(root.path() / "other" / "c").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(RemoteWalks, TreeSizeCountsAnUnlistableFolderAsNothingAndStops) {
    TempFolder root;
    write_file(root.path() / "t" / "a", 100);
    write_file(root.path() / "t" / "locked" / "b", 1000);
    write_file(root.path() / "t" / "open" / "c", 10);
    FakeRemoteFs remote(root.str());
    remote.refuse_listing("/t/locked");
    std::atomic<bool> stopped{false};
    const RemoteMeta meta = *remote.stat("/t");
    // 100 and 10 bytes; the 1000 in the locked folder are missing from the sum, and the walk goes
    // on past it.
    EXPECT_EQ(tree_size(remote, "/t", meta, stopped), 110u);
    stopped = true;
    // The flag is already set, so nothing is added up.
    EXPECT_EQ(tree_size(remote, "/t", meta, stopped), 0u);
    // A single file needs no walk: its size comes from the facts passed in, even when stopped.
    EXPECT_EQ(tree_size(remote, "/t/a", *remote.stat("/t/a"), stopped), 100u);
}

}  // namespace
}  // namespace quill
