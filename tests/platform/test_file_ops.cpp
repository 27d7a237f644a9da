// The local file actions on real temporary folders: removal that never
// follows links or enters mounts, copies that name only complete files and
// never replace, moves across file systems, new files and the inside-itself
// test by identity.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <future>

#include "platform/file_ops.hpp"
#include "platform/mounts.hpp"
#include "support/temp_folder.hpp"

namespace quill::platform {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::put_file;
using testing::ScopedMount;
using testing::TempFolder;

// The hooks are set for the whole process and capture a test's locals by reference. A local of
// this type puts the empty set back on every way out of the test, a failed ASSERT included.
struct HookReset {
    ~HookReset() { set_file_op_test_hooks({}); }
};

// One level only, but hidden names are listed too, so a leftover working file shows up in a
// comparison. Sorted because a folder is read in no fixed order.
std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Every item below a folder, as paths relative to it, sorted.
std::vector<std::string> all_paths(const fs::path& folder) {
    std::vector<std::string> out;
    // The iterator lists a link to a folder without entering it. fs::relative resolves links,
    // though, so a link would be listed under its target's path; the trees listed with this hold
    // none.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        out.push_back(fs::relative(entry.path(), folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

// An outside folder that links from the tree lead to; it must stay as it is.
void make_outside(const fs::path& outside) {
    put_file(outside / "keep.txt", "outside bytes");
    put_file(outside / "deep/more.txt", "more outside bytes");
}
void expect_outside_intact(const fs::path& outside) {
    EXPECT_EQ(file_text(outside / "keep.txt"), "outside bytes");
    EXPECT_EQ(file_text(outside / "deep/more.txt"), "more outside bytes");
}

// Three kinds of link lie in the tree: one to a folder, one to a file and one to nothing. Each has
// to go as a name of its own, and a broken one must not make the removal fail.
TEST(RemoveTree, UnlinksLinksWithoutFollowingThem) {
    TempFolder temp;
    const fs::path tree = temp.path() / "tree", outside = temp.path() / "outside";
    make_outside(outside);
    put_file(tree / "a.txt", "a");
    put_file(tree / "sub/b.txt", "b");
    fs::create_directory_symlink(outside, tree / "sub/link-to-folder");
    fs::create_symlink(outside / "keep.txt", tree / "link-to-file");
    fs::create_symlink(temp.path() / "missing", tree / "broken");
    ASSERT_TRUE(remove_tree_forced(tree.string()));
    // symlink_status looks at the name itself; a plain exists() would follow a link left under
    // that name and could call it missing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    expect_outside_intact(outside);
}

// A walk that decides by an earlier look at sub and then opens it by path would go through the new
// link and empty the outside folder.
TEST(RemoveTree, AFolderSwappedForALinkMidWalkIsNotFollowed) {
    TempFolder temp;
    HookReset reset;
    const fs::path tree = temp.path() / "tree", outside = temp.path() / "outside";
    make_outside(outside);
    put_file(tree / "sub/inner.txt", "inner");
    // Right after the walk has seen sub as a folder, sub becomes a link to
    // the outside folder (what another program racing us could do).
    set_file_op_test_hooks({.before_entering = [&](const std::string& path) {
        // The hook is told of other folders too, the tree itself for one; only sub is swapped.
        if (path != (tree / "sub").string()) return;
        // The real sub is moved out of the tree, not deleted, so the name is free for the link and
        // inner.txt is no longer the walk's business.
        fs::rename(tree / "sub", temp.path() / "moved-away");
        fs::create_directory_symlink(outside, tree / "sub");
    }});
    // The swap is no error: the link is unlinked like any other item, and the tree can then go.
    ASSERT_TRUE(remove_tree_forced(tree.string()));
    expect_outside_intact(outside);
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
}

TEST(RemoveTree, StopsAtMountPoints) {
    QUILL_NEED_MOUNTS();
    struct Case {
        const char* kind;
        bool bind;
    };
    // A tmpfs has a device number of its own, while a bind mount of a folder on the same file
    // system shares the number around it. Comparing st_dev alone would catch the first case and
    // miss the second.
    for (const Case& c : {Case{"tmpfs", false}, Case{"bind mount of a folder outside", true}}) {
        SCOPED_TRACE(c.kind);
        TempFolder temp;
        const fs::path tree = temp.path() / "tree", outside = temp.path() / "outside";
        make_outside(outside);
        put_file(tree / "a.txt", "a");
        std::unique_ptr<ScopedMount> mount =
            c.bind ? ScopedMount::bind(outside, tree / "mnt") : ScopedMount::tmpfs(tree / "mnt", 1 << 20);
        ASSERT_TRUE(mount);
        // Nothing is written in the bind case, since it would land in the outside folder.
        if (!c.bind) put_file(tree / "mnt/on-mount.txt", "mounted bytes");
        auto removed = remove_tree_forced(tree.string());
        ASSERT_FALSE(removed);
        EXPECT_EQ(couldnt_delete_text(removed.error()),
                  "Couldn't delete everything: " + (tree / "mnt").string() + " is a mount point; it was not entered");
        // Read through the mount point, so this shows both that the mount is still in place and
        // that its contents are.
        if (c.bind) expect_outside_intact(tree / "mnt");
        else EXPECT_EQ(file_text(tree / "mnt/on-mount.txt"), "mounted bytes");
        expect_outside_intact(outside);
        // The mount itself, given as the item, is refused too.
        EXPECT_FALSE(remove_tree_forced((tree / "mnt").string()));
        // The tree still stands because it holds the mount, and emptying it has to fail for the
        // same reason.
        EXPECT_FALSE(empty_folder(tree.string()));
    }
}

// Read-only folders are removed all the same, by a user without the powers
// of root (a child process that gives them up).
TEST(RemoveTree, GivesWriteToFoldersBeingRemoved) {
    TempFolder temp;
    const fs::path tree = temp.path() / "tree";
    // Each item gets a different obstacle below: ro (0555) can be listed but nothing in it
    // unlinked, closed (0) can't even be listed, and ro-file.txt (0444) is no obstacle, because
    // unlinking asks for write on the folder and not on the file.
    put_file(tree / "ro/file.txt", "x");
    put_file(tree / "closed/file.txt", "y");
    put_file(tree / "ro-file.txt", "z");
    // Root passes over permission bits, so run as root the removal would succeed without changing
    // a single mode.
    const bool root = ::geteuid() == 0;
    if (root) {
        ::chmod(temp.path().c_str(), 0777);
        // Only its owner may change a folder's mode, so the tree is handed to the user the child
        // becomes. The temporary folder is opened to all as well, because removing the tree's own
        // name needs write there.
        for (const auto& entry : fs::recursive_directory_iterator(tree)) ::lchown(entry.path().c_str(), 65534, 65534);
        ::lchown(tree.c_str(), 65534, 65534);
    }
    ::chmod((tree / "ro-file.txt").c_str(), 0444);
    ::chmod((tree / "ro").c_str(), 0555);
    ::chmod((tree / "closed").c_str(), 0);
    // Giving up root can't be undone, so it happens in a child and the test process keeps its
    // powers for the cleanup.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: after setuid the process may no longer change it. Exit code 2
        // means the powers couldn't be dropped, 1 that the removal failed.
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        ::_exit(remove_tree_forced(tree.string()) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // WIFEXITED comes first because the exit code means nothing for a child ended by a signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(fs::exists(tree));
}

TEST(RemoveEmptyFolders, RemovesNestedEmptyFoldersAndCountsThem) {
    TempFolder temp;
    fs::create_directories(temp.path() / "top/a/b/c");
    fs::create_directories(temp.path() / "top/d");
    std::uint64_t counter = 0;
    auto empty = remove_empty_folders((temp.path() / "top").string(), counter);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(*empty);
    // The four are c, b, a and d; top itself is neither counted nor removed. The true result above
    // says that top ended up empty.
    EXPECT_EQ(counter, 4u);
    EXPECT_TRUE(fs::exists(temp.path() / "top"));
}

// The copy tests run once for each way of holding the data until the final name is given: in a
// file without a name, or under a hidden name when without_tmpfile is set.
struct CopyMode {
    const char* name;
    bool without_tmpfile;
};
constexpr CopyMode kCopyModes[] = {{"unnamed file", false}, {"hidden name", true}};

TEST(CopyFile, KeepsContentsPermissionsAndTime) {
    for (const CopyMode& mode : kCopyModes) {
        SCOPED_TRACE(mode.name);
        TempFolder temp;
        HookReset reset;
        set_file_op_test_hooks({.without_tmpfile = mode.without_tmpfile});
        put_file(temp.path() / "src.bin", std::string(100000, 'q'));
        ::chmod((temp.path() / "src.bin").c_str(), 0640);
        // The first time is the access time, the second the modification time. Both lie far in the
        // past, so a copy that merely kept its own time of writing is told apart.
        const timespec times[2] = {{1000, 0}, {1234567, 500}};
        ::utimensat(AT_FDCWD, (temp.path() / "src.bin").c_str(), times, 0);
        std::atomic<std::uint64_t> done{0};
        ASSERT_TRUE(copy_regular_file((temp.path() / "src.bin").string(), (temp.path() / "dst.bin").string(),
                                      {.bytes_done = &done}));
        EXPECT_EQ(file_text(temp.path() / "dst.bin"), std::string(100000, 'q'));
        EXPECT_EQ(done.load(), 100000u);
        struct stat st {};
        ::stat((temp.path() / "dst.bin").c_str(), &st);
        // The mask drops the file type bits that st_mode also carries.
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_mtim.tv_sec, 1234567);
        // In the hidden name mode this also shows that the working name is gone after a success.
        EXPECT_EQ(names(temp.path()), (std::vector<std::string>{"dst.bin", "src.bin"}));
    }
}

// The hook runs after any early look at the target and just before the copy takes its name. The
// step that gives the name must therefore itself fail on a taken one; a plain rename would replace
// their file.
TEST(CopyFile, ATargetMadeBetweenCheckAndCopyIsNotOverwritten) {
    for (const CopyMode& mode : kCopyModes) {
        SCOPED_TRACE(mode.name);
        TempFolder temp;
        HookReset reset;
        const fs::path target = temp.path() / "dst.txt";
        set_file_op_test_hooks({.before_naming = [&](const std::string&) { put_file(target, "theirs"); },
                                .without_tmpfile = mode.without_tmpfile});
        put_file(temp.path() / "src.txt", "ours");
        auto copied = copy_regular_file((temp.path() / "src.txt").string(), target.string());
        ASSERT_FALSE(copied);
        EXPECT_EQ(copied.error().message, "There's already something at " + target.string() + ".");
        EXPECT_EQ(file_text(target), "theirs");
        // The refused copy also has to clear away its own working file.
        EXPECT_EQ(names(temp.path()), (std::vector<std::string>{"dst.txt", "src.txt"}));
    }
}

TEST(CopyFile, AFullDiskLeavesNothingUnderTheFinalName) {
    QUILL_NEED_MOUNTS();
    for (const CopyMode& mode : kCopyModes) {
        SCOPED_TRACE(mode.name);
        TempFolder temp;
        HookReset reset;
        set_file_op_test_hooks({.without_tmpfile = mode.without_tmpfile});
        // 3 MiB go onto a 1 MiB file system, so the writing fails part way, before there is a
        // complete file to name.
        put_file(temp.path() / "big.bin", std::string(3 << 20, 'z'));
        auto small = ScopedMount::tmpfs(temp.path() / "small", 1 << 20);
        ASSERT_TRUE(small);
        auto copied = copy_regular_file((temp.path() / "big.bin").string(), (temp.path() / "small/big.bin").string());
        ASSERT_FALSE(copied);
        EXPECT_NE(copied.error().message.find("No space left on device"), std::string::npos) << copied.error().message;
        EXPECT_TRUE(names(temp.path() / "small").empty());
    }
}

// A FIFO among the items: opening it for reading would wait for a writer
// for ever; it is refused at once instead.
TEST(CopyFile, AFifoIsRefusedWithoutWaiting) {
    TempFolder temp;
    const fs::path fifo = temp.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The copy runs on a thread of its own, so one that blocks in open() shows as a timeout here
    // and doesn't hang the test.
    auto copy = std::async(std::launch::async, [&] {
        return copy_regular_file(fifo.string(), (temp.path() / "out").string());
    });
    const bool finished = copy.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // Opening the write end lets a reader blocked in open() go on. Without it the ASSERT below
    // would leave the test, and the destructor of a future from std::async waits for its thread,
    // which would then never end.
    if (!finished) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // let the stuck copy go
    ASSERT_TRUE(finished);
    auto copied = copy.get();
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().message, fifo.string() + " is a link or special file; not copied");
    EXPECT_FALSE(fs::exists(temp.path() / "out"));
}

TEST(CopyFile, BigFilesGoInStepsThatAStopEnds) {
    TempFolder temp;
    const fs::path big = temp.path() / "big.bin";
    put_file(big, "");
    // Growing an empty file this way writes no data, so even a big size is quick to make.
    fs::resize_file(big, kSteppedCopyFrom);
    int asked = 0;
    std::atomic<std::uint64_t> done{0};
    // ++asked > 0 is true on each call: the function counts the questions and lets the copy run to
    // its end.
    ASSERT_TRUE(copy_regular_file(big.string(), (temp.path() / "copy.bin").string(),
                                  {.go_on = [&] { return ++asked > 0; }, .bytes_done = &done}));
    EXPECT_EQ(done.load(), kSteppedCopyFrom);
    // One question per step is the least; asking more often is allowed.
    EXPECT_GE(asked, int(kSteppedCopyFrom / kCopyStep));
    EXPECT_EQ(fs::file_size(temp.path() / "copy.bin"), kSteppedCopyFrom);

    // One byte less goes in one piece, without asking.
    fs::resize_file(big, kSteppedCopyFrom - 1);
    asked = 0;
    ASSERT_TRUE(copy_regular_file(big.string(), (temp.path() / "copy2.bin").string(),
                                  {.go_on = [&] { return ++asked > 0; }}));
    EXPECT_EQ(asked, 0);

    fs::resize_file(big, kSteppedCopyFrom);
    asked = 0;
    // It answers yes twice and no at the third question, so the copy ends part way with some steps
    // already done.
    auto stopped = copy_regular_file(big.string(), (temp.path() / "stopped.bin").string(),
                                     {.go_on = [&] { return ++asked < 3; }});
    ASSERT_FALSE(stopped);
    // A stop has an error value of its own, so a caller can tell it from a copy that failed.
    EXPECT_EQ(stopped.error(), Error::stopped());
    EXPECT_FALSE(fs::exists(temp.path() / "stopped.bin"));
}

TEST(CopyTree, CopiesFoldersAndLinksAsLinks) {
    TempFolder temp;
    put_file(temp.path() / "src/a.txt", "a");
    put_file(temp.path() / "src/sub/b.txt", "b");
    ASSERT_TRUE(copy_local_tree((temp.path() / "src").string(), (temp.path() / "dst").string()));
    EXPECT_EQ(file_text(temp.path() / "dst/sub/b.txt"), "b");
    EXPECT_EQ(file_text(temp.path() / "dst/a.txt"), "a");

    // A link keeps its target and its time, and a link to a folder is not entered.
    fs::create_symlink("a.txt", temp.path() / "src/link");
    // Both targets are relative. The copied links must hold the same text, not a path worked out
    // from where the source lies.
    fs::create_symlink("sub", temp.path() / "src/sub-link");
    // UTIME_OMIT leaves the access time alone. AT_SYMLINK_NOFOLLOW below sets the time of the link
    // itself and not that of a.txt; the lstat further down reads it the same way.
    const timespec old_time[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (temp.path() / "src/link").c_str(), old_time, AT_SYMLINK_NOFOLLOW), 0);
    ASSERT_TRUE(copy_tree((temp.path() / "src").string(), (temp.path() / "dst2").string()));
    EXPECT_EQ(fs::read_symlink(temp.path() / "dst2/link"), "a.txt");
    EXPECT_EQ(fs::read_symlink(temp.path() / "dst2/sub-link"), "sub");
    struct stat st {};
    ASSERT_EQ(::lstat((temp.path() / "dst2/link").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'000'000'000);
}

// A failed copy removes what it made, and never what was there before it.
TEST(CopyTree, CleanupRemovesOnlyWhatTheCopyMade) {
    TempFolder temp;
    put_file(temp.path() / "src/a.txt", "a");
    // A FIFO can't be copied, so a copy of src is bound to fail in whatever order its items are
    // taken.
    ASSERT_EQ(::mkfifo((temp.path() / "src/z-pipe").c_str(), 0600), 0);
    put_file(temp.path() / "theirs/precious.txt", "precious");

    // The existing folder is refused as a destination; src is not merged into it. Cleaning up
    // after this failure must not touch it, as the job didn't make it.
    auto onto_existing = copy_local_tree((temp.path() / "src").string(), (temp.path() / "theirs").string());
    ASSERT_FALSE(onto_existing);
    EXPECT_EQ(onto_existing.error().message, "There's already something at " + (temp.path() / "theirs").string() + ".");
    EXPECT_EQ(file_text(temp.path() / "theirs/precious.txt"), "precious");

    auto failed = copy_local_tree((temp.path() / "src").string(), (temp.path() / "new").string());
    ASSERT_FALSE(failed);
    // The folder was made by this job, so it goes again with whatever had been copied into it.
    EXPECT_FALSE(fs::exists(temp.path() / "new"));

    // A template whose copy fails leaves nothing; the name taken by someone
    // else meanwhile stays theirs.
    auto made = make_from_template(temp.path().string(), (temp.path() / "src").string(), "theirs");
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().message.starts_with("Couldn't make theirs: ")) << made.error().message;
    // Nothing else lies beside the two folders, so no half-made copy stayed under a working name
    // either.
    EXPECT_EQ(names(temp.path()), (std::vector<std::string>{"src", "theirs"}));
}

// A copy or a move to another file system that fails after another program
// saved into the folder it was making: what the job made goes, item by
// item, and what the other program saved stays with the folders holding it.
TEST(CopyTree, AFailedJobRemovesOnlyWhatItMadeAndKeepsWhatAnotherProgramSaved) {
    QUILL_NEED_MOUNTS();
    // Two files of 400 KiB fit on the 1 MiB file system used below (800 of 1024 KiB), but a third
    // one does not (1200 KiB).
    const std::string big(400 << 10, 'b');
    enum class Meanwhile { TakesAName, FillsTheDisk, SavesAFile };
    const struct Case {
        const char* what;
        bool move;
        Meanwhile meanwhile;
        // The folders that hold a kept file are listed as well: sub stays because their f2 is in
        // it, while the job's own a.bin, z.bin and sub/f1 must be gone.
        std::vector<std::string> left;  // what stays at the destination
    } cases[] = {
        {"copy, a name taken", false, Meanwhile::TakesAName, {"sub", "sub/f2"}},
        {"move, a name taken", true, Meanwhile::TakesAName, {"sub", "sub/f2"}},
        {"copy, the disk filled", false, Meanwhile::FillsTheDisk, {"report.txt"}},
        {"move, the disk filled", true, Meanwhile::FillsTheDisk, {"report.txt"}},
        {"move, a file saved beside the copy", true, Meanwhile::SavesAFile, {"report.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder temp;
        HookReset reset;
        const fs::path src = temp.path() / "item";
        put_file(src / "a.bin", big);
        put_file(src / "z.bin", big);
        put_file(src / "sub/f1", "1");
        put_file(src / "sub/f2", "2");
        auto other = ScopedMount::tmpfs(temp.path() / "other", 1 << 20);
        ASSERT_TRUE(other);
        const fs::path dst = temp.path() / "other/item";
        // The other program acts as the job is about to name a file.
        bool acted = false;
        set_file_op_test_hooks({.before_naming = [&](const std::string& path) {
            // The other program acts once; the later names pass untouched.
            if (acted) return;
            if (c.meanwhile == Meanwhile::TakesAName) {
                if (path != (dst / "sub/f2").string()) return;
                put_file(path, "theirs");
            } else {
                // Waiting for a .bin file works in either order: whichever is named first,
                // report.txt takes the room that the other one needs.
                if (!path.ends_with(".bin")) return;
                put_file(dst / "report.txt", c.meanwhile == Meanwhile::FillsTheDisk ? big : "report");
            }
            acted = true;
        }});
        auto done = c.move ? move_local_item(src.string(), dst.string()) : copy_local_tree(src.string(), dst.string());
        // Without this a hook that didn't fire would leave the case untested.
        ASSERT_TRUE(acted);
        ASSERT_FALSE(done);
        // Only what the job didn't make is counted. In the cases with a taken name two paths stay,
        // sub and sub/f2, but sub is the job's own folder, so the count is 1.
        const std::string stayed = "; 1 new item stayed in " + dst.string();
        const std::string moving = c.move ? "Couldn't move item: " : "";
        switch (c.meanwhile) {
            case Meanwhile::TakesAName:
                EXPECT_EQ(done.error().message, moving + "There's already something at " + (dst / "sub/f2").string() + stayed);
                EXPECT_EQ(file_text(dst / "sub/f2"), "theirs");
                break;
            case Meanwhile::FillsTheDisk:
                EXPECT_TRUE(done.error().message.starts_with(moving)) << done.error().message;
                EXPECT_NE(done.error().message.find("No space left on device"), std::string::npos) << done.error().message;
                EXPECT_TRUE(done.error().message.ends_with(stayed)) << done.error().message;
                EXPECT_EQ(file_text(dst / "report.txt"), big);
                break;
            // Here no single file fails to copy: the names are free and a few more bytes fit on
            // the disk. The move has to notice the extra file itself before it gives up the
            // source.
            case Meanwhile::SavesAFile:
                // The destination changed, not the source: the message says which.
                EXPECT_EQ(done.error().message,
                          "Couldn't move item: something else changed " + dst.string() + " while it was being copied" + stayed);
                EXPECT_EQ(file_text(dst / "report.txt"), "report");
                break;
        }
        EXPECT_EQ(all_paths(dst), c.left);
        // The source is whole after each failure, for the moves too: nothing may leave it before
        // the copy is complete.
        EXPECT_EQ(all_paths(src), (std::vector<std::string>{"a.bin", "sub", "sub/f1", "sub/f2", "z.bin"}));
    }
}

TEST(MoveItem, NeverReplacesAndCrossesFileSystemsByCopy) {
    TempFolder temp;
    put_file(temp.path() / "a.txt", "a");
    put_file(temp.path() / "b.txt", "b");
    // Both names lie in one folder, where a plain rename would replace b.txt without a word.
    auto onto = move_local_item((temp.path() / "a.txt").string(), (temp.path() / "b.txt").string());
    ASSERT_FALSE(onto);
    EXPECT_EQ(onto.error().message, "There's already something at " + (temp.path() / "b.txt").string() + ".");
    EXPECT_EQ(file_text(temp.path() / "b.txt"), "b");
    ASSERT_TRUE(move_local_item((temp.path() / "a.txt").string(), (temp.path() / "c.txt").string()));
    EXPECT_EQ(file_text(temp.path() / "c.txt"), "a");
    EXPECT_FALSE(fs::exists(temp.path() / "a.txt"));
}

TEST(MoveItem, AcrossFileSystems) {
    QUILL_NEED_MOUNTS();
    TempFolder temp;
    put_file(temp.path() / "tree/a.txt", "a");
    put_file(temp.path() / "tree/sub/b.txt", std::string(5000, 'b'));
    put_file(temp.path() / "file.txt", "f");
    auto other = ScopedMount::tmpfs(temp.path() / "other", 1 << 20);
    ASSERT_TRUE(other);
    // A rename can't cross file systems, so the move has to copy the tree and then remove the
    // source.
    ASSERT_TRUE(move_local_item((temp.path() / "tree").string(), (temp.path() / "other/tree").string()));
    EXPECT_FALSE(fs::exists(temp.path() / "tree"));
    EXPECT_EQ(file_text(temp.path() / "other/tree/sub/b.txt"), std::string(5000, 'b'));
    ASSERT_TRUE(move_local_item((temp.path() / "file.txt").string(), (temp.path() / "other/file.txt").string()));
    EXPECT_FALSE(fs::exists(temp.path() / "file.txt"));

    // Too big for the other side: the source stays whole, nothing arrives.
    put_file(temp.path() / "big/huge.bin", std::string(2 << 20, 'h'));
    auto moved = move_local_item((temp.path() / "big").string(), (temp.path() / "other/big").string());
    ASSERT_FALSE(moved);
    EXPECT_TRUE(moved.error().message.starts_with("Couldn't move big: ")) << moved.error().message;
    // 2 MiB can't fit on the 1 MiB tmpfs. The source may go only after a complete copy, and what
    // had arrived is taken away again.
    EXPECT_EQ(fs::file_size(temp.path() / "big/huge.bin"), 2u << 20);
    EXPECT_FALSE(fs::exists(temp.path() / "other/big"));
}

// What turns up in an item being moved to another file system once its
// copy was checked stays in the source, with the folders that hold it:
// only what was copied and checked leaves.
TEST(MoveItem, WhatTurnsUpInTheSourceAfterItsCopyWasCheckedStays) {
    QUILL_NEED_MOUNTS();
    TempFolder temp;
    HookReset reset;
    const fs::path tree = temp.path() / "tree";
    put_file(tree / "a.txt", "a");
    put_file(tree / "old.txt", "old");
    put_file(tree / "sub/b.txt", "b");
    put_file(tree / "sub/deep/c.txt", "c");
    put_file(temp.path() / "file.txt", "f");
    auto other = ScopedMount::tmpfs(temp.path() / "other", 1 << 20);
    ASSERT_TRUE(other);
    // The hook serves both moves below. For the tree it adds files and rewrites one; for the
    // single file the source is not the tree, so the file itself is rewritten.
    set_file_op_test_hooks({.before_removing_source = [&](const std::string& source) {
        if (source != tree.string()) {
            put_file(source, "rewritten");
            return;
        }
        put_file(tree / "new.txt", "new");
        put_file(tree / "sub/deep/late.txt", "late");
        put_file(tree / "fresh/inner.txt", "inner");
        // The file is rewritten in place under the name that was copied, so going by names alone
        // would delete the new contents.
        put_file(tree / "old.txt", "rewritten");
    }});
    auto moved = move_local_item(tree.string(), (temp.path() / "other/tree").string());
    ASSERT_FALSE(moved);
    // The five are new.txt, old.txt, sub/deep/late.txt, fresh and fresh/inner.txt. The folders sub
    // and sub/deep stay too, but they were there before and are not counted.
    EXPECT_EQ(moved.error().message, "Moved tree, but 5 new items stayed in " + tree.string());
    EXPECT_EQ(all_paths(temp.path() / "other/tree"),
              (std::vector<std::string>{"a.txt", "old.txt", "sub", "sub/b.txt", "sub/deep", "sub/deep/c.txt"}));
    // The destination keeps what was copied and checked; the rewritten text is found only in the
    // source.
    EXPECT_EQ(file_text(temp.path() / "other/tree/old.txt"), "old");
    EXPECT_EQ(all_paths(tree), (std::vector<std::string>{"fresh", "fresh/inner.txt", "new.txt", "old.txt", "sub",
                                                         "sub/deep", "sub/deep/late.txt"}));
    EXPECT_EQ(file_text(tree / "old.txt"), "rewritten");
    EXPECT_EQ(file_text(tree / "sub/deep/late.txt"), "late");

    auto file = move_local_item((temp.path() / "file.txt").string(), (temp.path() / "other/file.txt").string());
    ASSERT_FALSE(file);
    // For a single file the message names the folder it lies in, not the file.
    EXPECT_EQ(file.error().message, "Moved file.txt, but 1 new items stayed in " + temp.path().string());
    EXPECT_EQ(file_text(temp.path() / "file.txt"), "rewritten");
    EXPECT_EQ(file_text(temp.path() / "other/file.txt"), "f");
}

// A copy or a move killed part way: every folder it had finished has its
// final mode, and the folders it was still filling have it for everyone
// but their owner, who may still write there.
TEST(CopyTree, AKilledCopyLeavesTheFoldersItFinishedWithTheirModes) {
    TempFolder temp;
    const fs::path src = temp.path() / "src";
    // The empty path is src itself. Mode 0500 on d is the hard one: its owner may not write there,
    // so a copy run by an ordinary user can give it that mode only after filling it.
    const struct {
        const char* path;
        mode_t mode;
    } folders[] = {{"", 0750}, {"a", 0755}, {"b", 0710}, {"b/c", 0705}, {"d", 0500}, {"e", 0775}};
    // Each folder holds one file directly, so each has a time when it is being filled.
    const char* files[] = {"top.txt", "a/x.txt", "b/y.txt", "b/c/z.txt", "d/w.txt", "e/v.txt"};
    for (const char* f : files) put_file(src / f, f);
    // The modes come after the files, because d would refuse its file to an ordinary user once it
    // is 0500.
    for (const auto& f : folders) fs::permissions(src / f.path, fs::perms(f.mode));
    // Without root, or when the mount fails, this is null and only the copy case runs.
    auto other = testing::may_mount() ? ScopedMount::tmpfs(temp.path() / "other", 1 << 20) : nullptr;
    const struct {
        const char* name;
        fs::path destination;
        bool move;
    } cases[] = {{"copy", temp.path() / "copy", false},
                 {"move to another file system", temp.path() / "other/moved", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.move && !other) continue;
        // Through this pipe the child tells which file it paused at, so the parent kills it at a
        // known point and not after a guessed wait.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The job pauses as its last file is about to take its name.
            ::close(ready[0]);
            std::size_t named = 0;
            set_file_op_test_hooks({.before_naming = [&](const std::string& path) {
                // Only names ending in .txt are counted. The first five return at once; the sixth,
                // the last of the files, goes on to the pause.
                if (!path.ends_with(".txt") || ++named < std::size(files)) return;
                const std::string line = path + "\n";
                (void)!::write(ready[1], line.data(), line.size());
                // The child stays here until SIGKILL, so no cleanup of the job gets to run.
                for (;;) ::pause();
            }});
            if (c.move) (void)move_local_item(src.string(), c.destination.string());
            else (void)copy_local_tree(src.string(), c.destination.string());
            ::_exit(0);
        }
        ::close(ready[1]);
        // The parent has closed its own write end, so if the child exits without pausing, read()
        // reports the end of the pipe and the text stays empty.
        std::string paused;
        char ch = 0;
        while (::read(ready[0], &ch, 1) == 1 && ch != '\n') paused += ch;
        ::close(ready[0]);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ASSERT_FALSE(paused.empty());
        for (const auto& f : folders) {
            const fs::path made = c.destination / f.path;
            // Joining an empty name adds a closing slash, so that a folder b would not match a
            // path in a neighbour called bc.
            const std::string inside = (made / "").string();
            // A folder is still being filled when the file paused at lies somewhere below it.
            // Paused at copy/b/c/z.txt, these would be copy, b and b/c; the others must be
            // finished.
            const bool filling = paused.starts_with(inside);
            struct stat st {};
            ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
            // The owner's bits make a difference only for d, which has 0700 while being filled and
            // 0500 after. The other modes already give the owner everything.
            EXPECT_EQ(st.st_mode & 07777, filling ? (f.mode | S_IRWXU) : f.mode)
                << made << " (the job paused at " << paused << ")";
        }
        // Each source file holds its own relative path as text. The killed move must not have
        // taken any of them away yet.
        for (const char* f : files) EXPECT_EQ(file_text(src / f), f);
    }
}

TEST(NewItems, MakeNewFileAndFolderTakeFreeNames) {
    TempFolder temp;
    HookReset reset;
    auto first = make_new_file(temp.str(), "note.txt", "hello");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (temp.path() / "note.txt").string());
    EXPECT_EQ(file_text(*first), "hello");
    // A name taken just before the file is named: the next free one is used.
    set_file_op_test_hooks({.before_naming = [&](const std::string& path) {
        // The second file is first tried as note 2.txt. The exists() test keeps the hook from
        // writing their file again if that name comes up once more.
        if (path == (temp.path() / "note 2.txt").string() && !fs::exists(path)) put_file(path, "theirs");
    }});
    auto second = make_new_file(temp.str(), "note.txt", "again");
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, (temp.path() / "note 3.txt").string());
    EXPECT_EQ(file_text(temp.path() / "note 2.txt"), "theirs");
    auto folder = make_new_folder(temp.str());
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, (temp.path() / "New folder").string());
    // The folder made just before takes the plain name, so the second one gets number 2.
    EXPECT_EQ(*make_new_folder(temp.str()), (temp.path() / "New folder 2").string());
}

TEST(NewItems, AFailedWriteLeavesNoFile) {
    QUILL_NEED_MOUNTS();
    for (const CopyMode& mode : kCopyModes) {
        SCOPED_TRACE(mode.name);
        TempFolder temp;
        HookReset reset;
        set_file_op_test_hooks({.without_tmpfile = mode.without_tmpfile});
        auto small = ScopedMount::tmpfs(temp.path() / "small", 1 << 20);
        ASSERT_TRUE(small);
        // 3 MiB of text for a 1 MiB file system: the write fails before the file can get its name,
        // in both modes.
        auto made = make_new_file((temp.path() / "small").string(), "big.txt", std::string(3 << 20, 'x'));
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().message, "Couldn't write big.txt: No space left on device");
        EXPECT_TRUE(names(temp.path() / "small").empty());
    }
}

TEST(NewItems, UnusedNames) {
    TempFolder temp;
    // New folder is a plain file here, as the others are; a name counts as taken whatever kind of
    // item holds it.
    for (const char* taken : {"photo.jpg", "photo 2.jpg", ".profile", "a.b.c", "archive.tar.gz", "New folder"})
        put_file(temp.path() / taken, "");
    struct Case {
        const char* name;
        const char* word;
        const char* expected;
    };
    // The number goes before the last extension, and a leading dot starts no extension, so
    // .profile becomes .profile 2. For photo.jpg the number 2 is taken as well, which gives 3. A
    // free name comes back unchanged.
    for (const Case& c : {Case{"photo.jpg", "", "photo 3.jpg"}, Case{".profile", "", ".profile 2"},
                          Case{"a.b.c", "", "a.b 2.c"}, Case{"archive.tar.gz", "", "archive.tar 2.gz"},
                          Case{"New folder", "", "New folder 2"}, Case{"photo.jpg", "copy", "photo copy.jpg"},
                          Case{"free.txt", "", "free.txt"}}) {
        EXPECT_EQ(unused_name(temp.str(), c.name, c.word), (temp.path() / c.expected).string()) << c.name;
    }
    put_file(temp.path() / "photo copy.jpg", "");
    // With a word the counting starts afresh after it: photo copy.jpg is taken, so number 2
    // follows, although photo 2.jpg exists too.
    EXPECT_EQ(unused_name(temp.str(), "photo.jpg", "copy"), (temp.path() / "photo copy 2.jpg").string());
}

}  // namespace
}  // namespace quill::platform
