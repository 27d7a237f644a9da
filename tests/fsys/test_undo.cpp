// Undo and Redo of recorded changes on real folders: items put back from
// the Trash (the home one and a tmpfs's own), copies taken away and brought
// back, moves reversed, and the sentences for what can't be reversed.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "fsys/undo.hpp"
#include "platform/mounts.hpp"
#include "support/main_support.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::put_file;
using testing::ScopedMount;
using testing::TempFolder;
using testing_support::ScopedEnv;

// XDG_DATA_HOME points into the temporary folder for the length of each test, so items trashed
// from there land in a Trash of the test's own and not in the user's.
struct Undo : ::testing::Test {
    TempFolder temp;
    // Must stay declared below temp: members are initialised in the order of declaration, and this
    // one calls temp.path().
    ScopedEnv data{"XDG_DATA_HOME", (temp.path() / "data").string()};
    std::string p(const std::string& rel) const { return (temp.path() / rel).string(); }
    // Trashes the item and builds the entry that a recorded deletion would hold. A failed deletion
    // fails the test without stopping it, and the entry then has no place in the Trash.
    UndoEntry recycle(const std::string& path) {
        auto binned = platform::delete_to_recycle_bin(path);
        EXPECT_TRUE(binned) << binned.error().message;
        return UndoEntry::recycled(path, binned ? *binned : std::nullopt);
    }
};

TEST_F(Undo, TrashedItemsComeBackFromTheHomeTrashAndATmpfsTrash) {
    QUILL_NEED_MOUNTS();
    // The name has a space, a non-ASCII letter and a percent sign, so that a fault in escaping the
    // recorded path would show when the item comes back.
    put_file(p("docs/a b ü%.txt"), "home");
    auto mount = ScopedMount::tmpfs(temp.path() / "mnt", 1 << 20);
    ASSERT_TRUE(mount);
    put_file(p("mnt/x/on tmpfs"), "tmp");
    // A braced list is evaluated left to right, so the docs file is trashed first and steps[1] is
    // the tmpfs one.
    std::vector<UndoEntry> steps{recycle(p("docs/a b ü%.txt")), recycle(p("mnt/x/on tmpfs"))};
    ASSERT_TRUE(steps[1].bin);
    // The item goes to a Trash at the top of its own mount, without its x folder: for user id
    // 1000, mnt/.Trash-1000/files/on tmpfs.
    EXPECT_EQ(steps[1].bin->data_file, p("mnt/.Trash-" + std::to_string(::geteuid()) + "/files/on tmpfs"));
    EXPECT_FALSE(fs::exists(p("docs/a b ü%.txt")));

    auto undone = undo_operation(steps);
    // The streamed part is evaluated only when the check fails, so messages[0] is not read from an
    // empty list.
    EXPECT_TRUE(undone.messages.empty()) << undone.messages[0];
    EXPECT_EQ(file_text(p("docs/a b ü%.txt")), "home");
    EXPECT_EQ(file_text(p("mnt/x/on tmpfs")), "tmp");
    // Steps are undone last first: the tmpfs item, second in steps, is the first one changed.
    EXPECT_EQ(undone.changed, (std::vector<std::string>{p("mnt/x/on tmpfs"), p("docs/a b ü%.txt")}));
    // Putting an item back is recorded as making it, so undoing that entry trashes it again.
    EXPECT_EQ(undone.redo, (std::vector<UndoEntry>{UndoEntry::made(p("mnt/x/on tmpfs")), UndoEntry::made(p("docs/a b ü%.txt"))}));

    // Redo sends them to the Trash again; undoing that brings them back.
    auto redone = undo_operation(undone.redo);
    EXPECT_TRUE(redone.messages.empty());
    EXPECT_FALSE(fs::exists(p("docs/a b ü%.txt")));
    ASSERT_EQ(redone.redo.size(), 2u);
    EXPECT_EQ(redone.redo[0].kind, UndoEntry::Kind::Recycled);
    EXPECT_TRUE(undo_operation(redone.redo).messages.empty());
    EXPECT_EQ(file_text(p("docs/a b ü%.txt")), "home");
}

TEST_F(Undo, WhatCantBeReversedIsSaidAndTheRestStillHappens) {
    put_file(p("taken"), "first");
    auto step = recycle(p("taken"));
    put_file(p("taken"), "newcomer");
    put_file(p("moved/b"), "b");
    put_file(p("emptied/gone"), "x");
    auto gone = recycle(p("emptied/gone"));
    // The entry still names its data file in the Trash, but nothing is there now.
    fs::remove(gone.bin->data_file);

    // Eight entries, undone from the bottom up. One that fails doesn't stop those above it.
    auto out = undo_operation({
        step,
        UndoEntry::moved(p("a"), p("moved/b")),
        UndoEntry::moved(p("c"), p("nowhere")),
        UndoEntry::recycled(p("lost"), std::nullopt),
        gone,
        UndoEntry::removed_empty_folder(p("again/folder")),
        UndoEntry::made(p("never-there")),
        UndoEntry{UndoEntry::Kind::DeletedOnServer, "sftp://me@host/f.txt", {}, {}},
    });
    // Five messages for eight entries: the folder and the move to a succeed, and a made item that
    // no longer exists is passed over without a word.
    EXPECT_EQ(out.messages, (std::vector<std::string>{
                                "f.txt was deleted on the server when it was replaced, and can't be brought back.",
                                p("emptied/gone") + " isn't in the Trash any more.",
                                "lost couldn't be found in the Trash. Put it back from there yourself.",
                                p("nowhere") + " isn't there any more.",
                                "There's already something at " + p("taken") + ".",
                            }));
    EXPECT_EQ(file_text(p("a")), "b");
    EXPECT_EQ(file_text(p("taken")), "newcomer");
    EXPECT_TRUE(fs::is_directory(p("again/folder")));
    // Only what was really done can be redone, in the order it was undone. The move is recorded
    // with its two ends swapped.
    EXPECT_EQ(out.redo, (std::vector<UndoEntry>{UndoEntry::made(p("again/folder")), UndoEntry::moved(p("moved/b"), p("a"))}));
}

TEST_F(Undo, ACopyIsTakenAwayToTheTrashAndRedoBringsItBack) {
    put_file(p("d/copy.txt"), "c");
    auto out = undo_operation({UndoEntry::made(p("d/copy.txt"))});
    EXPECT_TRUE(out.messages.empty());
    EXPECT_FALSE(fs::exists(p("d/copy.txt")));
    ASSERT_EQ(out.redo.size(), 1u);
    // Redo has no function of its own: the list that undo returned is undone in turn.
    auto back = undo_operation(out.redo);
    EXPECT_TRUE(back.messages.empty());
    EXPECT_EQ(file_text(p("d/copy.txt")), "c");
}

// Undo of a copy takes away only what is still as the copy made it: an item
// another program rewrote or replaced since stays, with a line saying so.
TEST_F(Undo, ACopyChangedSinceItWasMadeIsLeftAlone) {
    const struct Case {
        const char* what;
        const char* item;  // copied from src/ to dst/
        // Runs on the copy between the transfer and the undo.
        std::function<void(const fs::path&)> meanwhile;
        // True when the copy is still as it was made, in which case undo takes it away; false when
        // it must stay.
        bool left;
    } cases[] = {
        {"as it was made", "f.txt", [](const fs::path&) {}, true},
        {"rewritten in place", "f.txt", [](const fs::path& copy) { std::ofstream(copy, std::ios::app) << "more"; }, false},
        {"replaced with the same bytes and time",
         "f.txt",
         [](const fs::path& copy) {
             // Saved beside it and renamed over it, as editors save.
             const fs::path saved = copy.string() + ".saved";
             put_file(saved, "mine");
             // With the same bytes and time, only the file's identity tells the newcomer from the
             // copy.
             fs::last_write_time(saved, fs::last_write_time(copy));
             fs::rename(saved, copy);
         },
         false},
        {"a folder, a file saved in it", "d", [](const fs::path& copy) { put_file(copy / "new.txt", "new"); }, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case works in a numbered folder of its own, so no copy clashes with that of an
        // earlier case.
        const fs::path place = temp.path() / std::to_string(++n);
        put_file(place / "src/f.txt", "mine");
        put_file(place / "src/d/in.txt", "in");
        fs::create_directories(place / "dst");
        TransferControl control;
        auto copied = run_transfer({(place / "src" / c.item).string()}, (place / "dst").string(), true,
                                   [](const ClashFacts&) { return ClashChoice::Stop; }, control);
        // One entry stands for the whole item, even for the folder d with a file in it.
        ASSERT_EQ(copied.undo.size(), 1u);
        const fs::path copy = place / "dst" / c.item;
        c.meanwhile(copy);
        auto out = undo_operation(copied.undo);
        if (c.left) {
            EXPECT_TRUE(out.messages.empty()) << out.messages[0];
            EXPECT_FALSE(fs::exists(copy));
            EXPECT_EQ(out.redo.size(), 1u);
        } else {
            EXPECT_EQ(out.messages,
                      std::vector<std::string>{copy.string() + " has changed since it was made, so it was left alone."});
            EXPECT_TRUE(fs::exists(copy));
            // Nothing was taken away, so there is nothing to redo.
            EXPECT_TRUE(out.redo.empty());
        }
    }
}

}  // namespace
}  // namespace quill
