// Copies and moves through the transfer engine on real temporary folders:
// names in the item's own folder, the clash answers, folders put inside
// themselves (through a link too), failures that leave the rest undoable,
// and stop.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fsys/transfer.hpp"
#include "fsys/undo.hpp"
#include "archive_writer.hpp"
#include "platform/mounts.hpp"
#include "support/main_support.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::put_file;
using testing::TempFolder;
using testing_support::ScopedEnv;

// What a copy records for an item it made: the item as it stands now.
UndoEntry made_here(const std::string& path) {
    return UndoEntry::made_locally(path, platform::item_stamp(path).value_or(platform::ItemStamp{}));
}

struct Transfer : ::testing::Test {
    TempFolder temp;
    ScopedEnv data{"XDG_DATA_HOME", (temp.path() / "data").string()};
    TransferControl control;
    std::vector<ClashFacts> asked;
    ClashCallback answer(ClashChoice c) {
        return [this, c](const ClashFacts& f) {
            asked.push_back(f);
            return c;
        };
    }
    std::string p(const std::string& rel) const { return (temp.path() / rel).string(); }
};

// A Replace whose copy or move then fails for want of room: the item it was
// to replace comes back from the Trash, and the failure says so.
TEST_F(Transfer, AReplaceThatFailsPutsTheReplacedItemBack) {
    QUILL_NEED_MOUNTS();
    auto small = testing::ScopedMount::tmpfs(temp.path() / "small", 1 << 20);
    ASSERT_TRUE(small);
    const std::string trashed = p("small/.Trash-" + std::to_string(::geteuid()) + "/files");
    for (const bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copy" : "move");
        put_file(p("src/big.bin"), std::string(2 << 20, 'n'));
        put_file(p("small/big.bin"), "old");
        TransferControl job;
        auto out = run_transfer({p("src/big.bin")}, p("small"), copy, answer(ClashChoice::Replace), job);
        ASSERT_EQ(out.errors.size(), 1u);
        EXPECT_NE(out.errors[0].find("No space left on device"), std::string::npos) << out.errors[0];
        EXPECT_TRUE(out.errors[0].ends_with("; big.bin was put back as it was")) << out.errors[0];
        EXPECT_EQ(file_text(p("small/big.bin")), "old");
        EXPECT_TRUE(out.undo.empty());
        EXPECT_TRUE(!fs::exists(trashed) || fs::is_empty(trashed));
        EXPECT_EQ(fs::file_size(p("src/big.bin")), 2u << 20);
    }
}

TEST(JobTitle, NamesTheChangeByItsEntries) {
    using E = UndoEntry;
    const struct {
        std::vector<E> entries;
        const char* title;
    } cases[] = {
        {{E::moved("/a/x", "/a/y"), E::moved("/a/z", "/a/w")}, "Rename"},
        {{E::moved("/a/x", "/b/x")}, "Move of 1 item"},
        {{E::moved("/a/x", "/a/y"), E::made("/b/c")}, "Move of 1 item"},
        {{E::made("/a/x")}, "New Item"},
        {{E::made("/a/x"), E::made("/a/y")}, "Copy of 2 items"},
        {{E::made("/a/x"), E::recycled("/a/x", std::nullopt)}, "Copy of 1 item"},
        {{E::recycled("/a", {}), E::recycled("/b", {}), E::recycled("/c", {})}, "Delete of 3 items"},
        {{E::removed_empty_folder("/a")}, "Last Change"},
        {{}, "Last Change"},
    };
    for (const auto& c : cases) EXPECT_EQ(job_title(c.entries), c.title);
}

// What a copy or move request keeps of what was asked, before any runner
// sees it: the same rules for local, archive and server items.
TEST_F(Transfer, ARequestFollowsTheRulesOfEveryCopyAndMove) {
    testing::write_archive(p("pack.zip"), testing::Format::Zip, {testing::file("docs/a.txt", "x")});
    put_file(p("f/x.txt"), "x");
    put_file(p("g/y.txt"), "y");
    fs::create_directory_symlink(p("f"), p("to_f"));
    const std::string server = "sftp://u@127.0.0.1:9/docs";
    const struct {
        std::vector<std::string> items;
        std::string target;
        bool copy;
        std::vector<std::string> kept;
        bool copies;
        bool involves_server;
    } cases[] = {
        // A move leaves out what already lies in the target, also when the
        // target is reached through a link; a copy keeps it (a copy name).
        {{p("f/x.txt"), p("g/y.txt")}, p("f"), false, {p("g/y.txt")}, false, false},
        {{p("f/x.txt")}, p("to_f"), false, {}, false, false},
        {{p("f/x.txt")}, p("f"), true, {p("f/x.txt")}, true, false},
        // What lies in an archive is only ever copied.
        {{p("pack.zip/docs/a.txt")}, p("g"), false, {p("pack.zip/docs/a.txt")}, true, false},
        // Either side on a server, by the server's own rule for its paths.
        {{server + "/a.txt"}, server + "/", false, {}, false, true},
        {{p("f/x.txt")}, server, false, {p("f/x.txt")}, false, true},
        {{server + "/a.txt"}, p("g"), true, {server + "/a.txt"}, true, true},
    };
    for (const auto& c : cases) {
        const CopyMoveRequest r = copy_move_request(c.items, c.target, c.copy);
        EXPECT_EQ(r.item_texts(), c.kept) << c.target;
        EXPECT_EQ(r.copy, c.copies) << c.target;
        EXPECT_EQ(r.involves_server(), c.involves_server) << c.target;
        EXPECT_EQ(r.target.text(), c.target);
    }
}

// Archives are only read: a copy or move into one is refused with the
// archive's sentence, and the archive file stays as it was.
TEST_F(Transfer, NothingGoesIntoAnArchive) {
    testing::write_archive(p("pack.zip"), testing::Format::Zip, {testing::file("docs/a.txt", "x")});
    const std::string before = file_text(p("pack.zip"));
    put_file(p("src/b.txt"), "b");
    for (const std::string& target : {p("pack.zip"), p("pack.zip/docs")}) {
        for (const bool copy : {true, false}) {
            auto out = run_transfer({p("src/b.txt")}, target, copy, answer(ClashChoice::Stop), control);
            ASSERT_EQ(out.errors.size(), 1u) << target;
            EXPECT_EQ(out.errors[0], std::string(copy ? "Couldn't copy b.txt: " : "Couldn't move b.txt: ") +
                                         std::string(kInsideArchive));
            EXPECT_TRUE(out.undo.empty());
            EXPECT_TRUE(out.changed.empty());
        }
    }
    EXPECT_EQ(file_text(p("pack.zip")), before);
    EXPECT_EQ(file_text(p("src/b.txt")), "b");
}

TEST_F(Transfer, ACopyInItsOwnFolderTakesTheCopyNamesAndAMoveThereDoesNothing) {
    put_file(p("f/report.txt"), "r");
    put_file(p("f/archive.tar.gz"), "a");
    auto out = run_transfer({p("f/report.txt"), p("f/report.txt"), p("f/archive.tar.gz")}, p("f"), true, answer(ClashChoice::Stop),
                            control);
    EXPECT_EQ(out.done, (std::vector<std::string>{p("f/report copy.txt"), p("f/report copy 2.txt"), p("f/archive.tar copy.gz")}));
    EXPECT_TRUE(out.errors.empty());
    EXPECT_EQ(control.total_items.load(), 3u);
    EXPECT_EQ(control.items_done.load(), 3u);
    EXPECT_EQ(control.total_bytes.load(), 3u);

    TransferControl again;
    auto moved = run_transfer({p("f/report.txt")}, p("f"), false, answer(ClashChoice::Stop), again);
    EXPECT_TRUE(moved.done.empty());
    EXPECT_TRUE(moved.errors.empty());
    EXPECT_TRUE(moved.undo.empty());
    EXPECT_TRUE(asked.empty());
}

TEST_F(Transfer, ClashAnswersSkipKeepBothReplaceAndMerge) {
    put_file(p("src/photo.jpg"), "new!");
    put_file(p("dst/photo.jpg"), "old");
    auto skip = run_transfer({p("src/photo.jpg")}, p("dst"), true, answer(ClashChoice::Skip), control);
    EXPECT_EQ(skip.skipped, 1u);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].source_size, 4u);
    EXPECT_EQ(asked[0].destination_size, 3u);
    EXPECT_FALSE(asked[0].folder_kind());

    TransferControl c2;
    auto both = run_transfer({p("src/photo.jpg")}, p("dst"), true, answer(ClashChoice::KeepBoth), c2);
    EXPECT_EQ(both.done, std::vector<std::string>{p("dst/photo 2.jpg")});

    TransferControl c3;
    auto replaced = run_transfer({p("src/photo.jpg")}, p("dst"), true, answer(ClashChoice::Replace), c3);
    EXPECT_EQ(file_text(p("dst/photo.jpg")), "new!");
    ASSERT_EQ(replaced.undo.size(), 2u);
    EXPECT_EQ(replaced.undo[0].kind, UndoEntry::Kind::Recycled);
    ASSERT_TRUE(replaced.undo[0].bin);
    EXPECT_EQ(file_text(replaced.undo[0].bin->data_file), "old");

    // Two folders merge; a file and a folder can't.
    put_file(p("a/d/one"), "1");
    put_file(p("b/d/two"), "2");
    put_file(p("b/d/one"), "x");
    TransferControl c4;
    auto merged = run_transfer({p("a/d")}, p("b"), false, [](const ClashFacts& f) {
        return f.folder_kind() ? ClashChoice::Merge : ClashChoice::KeepBoth;
    }, c4);
    EXPECT_TRUE(merged.errors.empty()) << merged.errors[0];
    EXPECT_EQ(file_text(p("b/d/one 2")), "1");
    EXPECT_FALSE(fs::exists(p("a/d")));
    EXPECT_EQ(merged.undo.back().kind, UndoEntry::Kind::RemovedEmptyFolder);
    put_file(p("c/d"), "file");
    TransferControl c5;
    auto refused = run_transfer({p("b/d")}, p("c"), true, answer(ClashChoice::Merge), c5);
    EXPECT_EQ(refused.errors, std::vector<std::string>{"d: only two folders can be merged."});
}

// An item reached again through a link to its folder, or under a second
// name of the same file, is the same file: nothing is asked, nothing is
// done, and the status line says so.
TEST_F(Transfer, AnItemMetAgainUnderAnotherPathIsLeftAsItIs) {
    put_file(p("a/f.txt"), "mine");
    fs::create_directory_symlink(p("a"), p("link"));
    put_file(p("b/g.txt"), "also mine");
    fs::create_directories(p("c"));
    fs::create_hard_link(p("b/g.txt"), p("c/g.txt"));
    const struct {
        std::string source, target;
        bool copy;
    } cases[] = {
        {p("a/f.txt"), p("link"), true},
        {p("a/f.txt"), p("link"), false},
        {p("b/g.txt"), p("c"), true},
        {p("b/g.txt"), p("c"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source + (c.copy ? " copied to " : " moved to ") + c.target);
        const std::string text = file_text(c.source);
        TransferControl job;
        auto out = run_transfer({c.source}, c.target, c.copy, answer(ClashChoice::Replace), job);
        EXPECT_TRUE(asked.empty());
        EXPECT_TRUE(out.errors.empty()) << out.errors[0];
        EXPECT_EQ(out.notes, std::vector<std::string>{fs::path(c.source).filename().string() + " is already there"});
        EXPECT_TRUE(out.undo.empty());
        EXPECT_TRUE(out.done.empty());
        EXPECT_EQ(file_text(c.source), text);
    }
    EXPECT_FALSE(fs::exists(p("data/Trash/files")));
}

// Another program saves an item under the destination's name while a copy
// runs: the copy fails and that item stays as it is. A failed copy removes
// only what it made itself.
TEST_F(Transfer, AFailedCopyLeavesWhatAnotherProgramSavedAtItsDestination) {
    struct HookReset {
        ~HookReset() { platform::set_file_op_test_hooks({}); }
    } reset;
    put_file(p("src/big.bin"), "ours");
    put_file(p("src/tree/a.txt"), "a");
    testing::write_archive(p("pack.zip"), testing::Format::Zip, {testing::file("docs/a.txt", "x")});
    fs::create_directories(p("dst"));
    const struct {
        std::string source;
        std::string theirs;  // what the other program saves, below the destination
    } cases[] = {
        {p("src/big.bin"), ""},
        {p("src/tree"), "/theirs.txt"},
        {p("pack.zip/docs"), "/theirs.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string name = fs::path(c.source).filename().string();
        const std::string target = p("dst/" + name);
        platform::set_file_op_test_hooks({.before_naming = [&](const std::string& path) {
            if (path == target) put_file(target + c.theirs, "theirs");
        }});
        TransferControl job;
        asked.clear();
        auto out = run_transfer({c.source}, p("dst"), true, answer(ClashChoice::Stop), job);
        // The clash found as the copy named its item is asked as one found
        // at the start; Stop leaves the other program's item as it is.
        EXPECT_TRUE(out.errors.empty()) << out.errors.front();
        EXPECT_TRUE(out.stopped);
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].destination, target);
        EXPECT_EQ(file_text(target + c.theirs), "theirs");
        EXPECT_TRUE(out.undo.empty());
    }
}

// Skip keeps the other program's file; Replace sends it to the Trash (with
// its undo step) and the copy takes the name.
TEST_F(Transfer, AClashFoundAsTheCopyNamesItsFileIsAskedAboutAsAtTheStart) {
    struct HookReset {
        ~HookReset() { platform::set_file_op_test_hooks({}); }
    } reset;
    put_file(p("src/big.bin"), "ours");
    fs::create_directories(p("dst"));
    const std::string target = p("dst/big.bin");
    for (const ClashChoice choice : {ClashChoice::Skip, ClashChoice::Replace}) {
        fs::remove_all(target);
        bool written = false;
        platform::set_file_op_test_hooks({.before_naming = [&](const std::string& path) {
            if (path == target && !written) {
                written = true;
                put_file(target, "theirs");
            }
        }});
        asked.clear();
        TransferControl job;
        auto out = run_transfer({p("src/big.bin")}, p("dst"), true, answer(choice), job);
        EXPECT_TRUE(out.errors.empty()) << out.errors.front();
        ASSERT_EQ(asked.size(), 1u);
        if (choice == ClashChoice::Skip) {
            EXPECT_EQ(file_text(target), "theirs");
            EXPECT_EQ(out.skipped, 1u);
        } else {
            EXPECT_EQ(file_text(target), "ours");
            ASSERT_FALSE(out.undo.empty());
            EXPECT_EQ(out.undo.front().kind, UndoEntry::Kind::Recycled);
        }
    }
}

// A folder copied out of an archive that turns out damaged part way: the
// folder the copy made goes again, with what it had written.
TEST_F(Transfer, AFailedCopyOutOfAnArchiveRemovesTheFolderItMade) {
    const std::string body(1 << 20, 'z');
    testing::write_archive(p("pack.zip"), testing::Format::Zip,
                           {testing::file("docs/a.txt", "a"), testing::file("docs/big.txt", body)});
    // Every recorded size of the big entry claims 1,000 bytes.
    std::string bytes = file_text(p("pack.zip"));
    const std::string real_size{'\x00', '\x00', '\x10', '\x00'};
    const std::string claimed{'\xe8', '\x03', '\x00', '\x00'};
    for (std::size_t at = bytes.find(real_size); at != std::string::npos; at = bytes.find(real_size, at + 4))
        bytes.replace(at, 4, claimed);
    put_file(p("pack.zip"), bytes);
    fs::create_directories(p("dst"));
    auto out = run_transfer({p("pack.zip/docs")}, p("dst"), true, answer(ClashChoice::Stop), control);
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_TRUE(out.errors[0].starts_with("Couldn't copy docs: This archive couldn't be read: ")) << out.errors[0];
    EXPECT_TRUE(fs::is_empty(p("dst")));
}

TEST_F(Transfer, AFolderNeverGoesInsideItselfNotEvenThroughALink) {
    fs::create_directories(p("top/sub"));
    fs::create_directory_symlink(p("top/sub"), p("link"));
    for (const std::string& target : {p("top/sub"), p("link"), p("top")}) {
        TransferControl c;
        auto out = run_transfer({p("top")}, target, true, answer(ClashChoice::Stop), c);
        EXPECT_EQ(out.errors, std::vector<std::string>{"Can't put top inside itself."}) << target;
    }
    fs::create_directories(p("a/bc"));
    TransferControl c;
    EXPECT_TRUE(run_transfer({p("a/bc")}, p("top"), true, answer(ClashChoice::Stop), c).errors.empty());
    TransferControl root;
    EXPECT_EQ(run_transfer({"/"}, p("top"), false, answer(ClashChoice::Stop), root).errors,
              std::vector<std::string>{"Can't move a drive."});
}

TEST_F(Transfer, AFailedItemLeavesTheOthersDoneAndRecorded) {
    put_file(p("s/1.txt"), "one");
    ASSERT_EQ(::mkfifo(p("s/2.fifo").c_str(), 0600), 0);
    put_file(p("s/3.txt"), "three");
    fs::create_directories(p("d"));
    auto out = run_transfer({p("s/1.txt"), p("s/2.fifo"), p("s/3.txt")}, p("d"), true, answer(ClashChoice::Stop), control);
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_NE(out.errors[0].find("Couldn't copy 2.fifo: "), std::string::npos) << out.errors[0];
    EXPECT_FALSE(fs::exists(fs::symlink_status(p("d/2.fifo"))));
    EXPECT_EQ(out.undo, (std::vector<UndoEntry>{made_here(p("d/1.txt")), made_here(p("d/3.txt"))}));
}

TEST_F(Transfer, AStopEndsTheJobAndAPausedJobWaitsForIt) {
    put_file(p("s/a"), "a");
    put_file(p("s/b"), "b");
    fs::create_directories(p("d"));
    control.paused = true;
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        control.stopped = true;
    });
    const auto t0 = std::chrono::steady_clock::now();
    auto out = run_transfer({p("s/a"), p("s/b")}, p("d"), true, answer(ClashChoice::Stop), control);
    stopper.join();
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    EXPECT_TRUE(out.stopped);
    EXPECT_TRUE(out.done.empty());
    EXPECT_FALSE(fs::exists(p("d/a")));
}

// What a tree holds, by relative path: the kind with the mode's bits, and a
// link's target or a file's bytes.
std::map<std::string, std::string> tree_listing(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat st {};
        EXPECT_EQ(::lstat(it->path().c_str(), &st), 0) << it->path();
        std::string what = fmt::format("{:o} ", st.st_mode);
        if (S_ISLNK(st.st_mode)) what += "-> " + fs::read_symlink(it->path()).string();
        else if (S_ISREG(st.st_mode)) what += file_text(it->path());
        out[it->path().lexically_relative(root).string()] = what;
    }
    return out;
}

// A tree with links (relative, absolute, dangling, to a folder) copies as
// `cp -a` copies it: links stay links with their targets, never followed.
// FIFOs and sockets are left out with a note, and the rest is copied.
TEST_F(Transfer, LinksCopyAsLinksAndSpecialFilesAreLeftOutWithANote) {
    put_file(p("s/venv/lib/site.py"), "print('hi')\n");
    put_file(p("s/venv/bin/run.sh"), "#!/bin/sh\n");
    fs::permissions(p("s/venv/bin/run.sh"), fs::perms(0750));
    fs::permissions(p("s/venv/lib"), fs::perms(0710));
    fs::create_symlink("/usr/bin/python3", p("s/venv/bin/python3"));
    fs::create_symlink("python3", p("s/venv/bin/python"));
    fs::create_symlink("../nowhere/missing", p("s/venv/bin/dangling"));
    fs::create_symlink("lib", p("s/venv/lib64"));
    fs::create_directories(p("d"));
    ASSERT_EQ(std::system(fmt::format("cp -a '{}' '{}'", p("s/venv"), p("expected")).c_str()), 0);

    struct Case {
        std::vector<std::string> specials;
        const char* note;
    };
    const Case cases[] = {
        {{"bin/pipe"}, "1 special file was not copied"},
        {{"bin/pipe", "lib/fifo2"}, "2 special files were not copied"},
    };
    int run = 0;
    for (const Case& c : cases) {
        for (const std::string& special : c.specials) ::mkfifo(p("s/venv/" + special).c_str(), 0600);
        const std::string into = p(fmt::format("d{}", ++run));
        fs::create_directories(into);
        TransferControl fresh;
        auto out = run_transfer({p("s/venv")}, into, true, answer(ClashChoice::Stop), fresh);
        EXPECT_TRUE(out.errors.empty()) << out.errors.front();
        EXPECT_EQ(out.notes, std::vector<std::string>{c.note});
        EXPECT_EQ(out.undo, std::vector<UndoEntry>{made_here(into + "/venv")});
        EXPECT_EQ(tree_listing(into + "/venv"), tree_listing(p("expected"))) << c.note;
        // The link to a folder is a link, not a second copy of the folder.
        EXPECT_TRUE(fs::is_symlink(into + "/venv/lib64"));
    }
    // A link given itself copies as a link too.
    TransferControl fresh;
    auto out = run_transfer({p("s/venv/bin/python")}, p("d1"), true, answer(ClashChoice::Stop), fresh);
    EXPECT_TRUE(out.errors.empty());
    EXPECT_EQ(fs::read_symlink(p("d1/python")), "python3");
}

// Stop while file k of a folder is being copied: the files completed
// before it stay whole, the part of file k goes, and Undo removes the rest.
TEST_F(Transfer, AStopKeepsWhatWasCompletelyCopiedAndUndoRemovesIt) {
    for (int i = 0; i < 6; ++i) put_file(p(fmt::format("s/tree/f{}.txt", i)), fmt::format("file {}", i));
    put_file(p("s/tree/big.bin"), "");
    fs::resize_file(p("s/tree/big.bin"), platform::kSteppedCopyFrom);
    fs::create_directories(p("d"));

    std::vector<std::string> named;
    std::promise<void> at_step, released;
    auto go = released.get_future();
    bool first = true;
    platform::set_file_op_test_hooks({
        .before_naming = [&](const std::string& path) { named.push_back(path); },
        .after_copy_step =
            [&](const std::string& path, std::uint64_t) {
                if (!path.ends_with("big.bin") || !first) return;
                first = false;
                at_step.set_value();
                go.wait();
            },
    });
    std::future<TransferOutcome> job = std::async(std::launch::async, [&] {
        return run_transfer({p("s/tree")}, p("d"), true, answer(ClashChoice::Stop), control);
    });
    ASSERT_EQ(at_step.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // Paused at the big file: the user presses Stop.
    control.stopped = true;
    released.set_value();
    const TransferOutcome out = job.get();
    platform::set_file_op_test_hooks({});

    EXPECT_TRUE(out.stopped);
    EXPECT_TRUE(out.errors.empty());
    EXPECT_EQ(out.undo, std::vector<UndoEntry>{made_here(p("d/tree"))});
    std::vector<std::string> complete;
    for (const std::string& path : named)
        if (path.ends_with(".txt")) complete.push_back(fs::path(path).filename().string());
    ASSERT_TRUE(fs::is_directory(p("d/tree")));
    std::vector<std::string> there;
    for (const auto& entry : fs::directory_iterator(p("d/tree"))) there.push_back(entry.path().filename().string());
    std::sort(complete.begin(), complete.end());
    std::sort(there.begin(), there.end());
    EXPECT_EQ(there, complete) << "the files done before the stop, and nothing else (no part of big.bin)";
    for (const std::string& name : complete) EXPECT_EQ(file_text(p("d/tree/" + name)), file_text(p("s/tree/" + name)));

    const UndoResult undone = undo_operation(out.undo);
    EXPECT_TRUE(undone.messages.empty()) << undone.messages.front();
    EXPECT_FALSE(fs::exists(fs::symlink_status(p("d/tree"))));
    EXPECT_TRUE(fs::exists(p("s/tree/big.bin")));
}

TEST_F(Transfer, AMoveNeverReplacesAndAnUnreachableServerFailsClearly) {
    put_file(p("a"), "a");
    put_file(p("b"), "b");
    auto moved = move_item(p("a"), p("b"), control);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error().message, "There's already something at " + p("b") + ".");
    EXPECT_EQ(file_text(p("b")), "b");
    auto out = run_transfer({p("a")}, "sftp://me@example.org/home", true, answer(ClashChoice::Stop), control);
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_TRUE(out.errors[0].starts_with("Couldn't copy a: ")) << out.errors[0];
    EXPECT_TRUE(fs::exists(p("a")));
}

}  // namespace
}  // namespace quill
