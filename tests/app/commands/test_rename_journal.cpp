// The journal of a batch rename: its text keeps every byte of a name, a
// damaged or hostile journal renames nothing, and the start-up's taking back
// never replaces a name that exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include <fmt/format.h>

#include "app/commands/rename_journal.hpp"
#include "base/text.hpp"
#include "platform/mounts.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::put_file;
using testing::TempFolder;

// Raw file names, not converted, in a set, so the order of the directory listing doesn't matter
// and comparing two calls shows a name added, lost or changed.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().native());
    return out;
}

TEST(RenameJournalText, EveryByteOfANameComesBack) {
    // The names hold what could break the format: a space between fields, a line break between
    // lines, bytes that aren't UTF-8, and "%41", which would come back as "A" if the percent sign
    // itself weren't escaped.
    const RenameJournal journal{4812,
                                {{"/home/a b/\xff%", "x\ny z", batch_temporary_name(4812, 0), "%41\t\xfe.txt"},
                                 {"/", "a", batch_temporary_name(4812, 1), "\xc3\xa4 b"}}};
    // The temporary name is made of the batch's process number and the item's place in the batch,
    // counted from 0.
    EXPECT_EQ(batch_temporary_name(4812, 0), ".vornik-rename-4812-0");
    const std::string text = journal_text(journal);
    // A line for each entry between the first two lines and the end.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
    EXPECT_EQ(parse_journal(text), journal);
    // An Undo's or Redo's journal says its kind on a line of its own.
    for (const BatchKind kind : {BatchKind::Undo, BatchKind::Redo}) {
        // The journal above has no kind line, as its count of 5 shows, so the default kind is told
        // by the line's absence. The copy differs from it in the kind alone.
        RenameJournal of_undo = journal;
        of_undo.kind = kind;
        const std::string undo_text = journal_text(of_undo);
        EXPECT_NE(undo_text.find(kind == BatchKind::Undo ? "\nkind undo\n" : "\nkind redo\n"), std::string::npos);
        EXPECT_EQ(parse_journal(undo_text), of_undo);
    }
}

// A journal whose first item would be put back from ".vornik-rename-77-0"
// in `items`, with one field of a line changed.
struct Hostile {
    TempFolder t;
    // Members are initialised in the order they are declared: these need `t`, and `folder` below
    // needs `items`, so the order has to stay.
    fs::path items = t.path() / "items", data = t.path() / "data";
    std::string folder = percent_encode(items.string());

    // "hidden" is the content of the item left under its temporary name, and "b" is a stranger's
    // file that already has the item's new name. "a" is free, so a journal wrongly accepted would
    // show up as a new "a" in the folder.
    Hostile() {
        fs::create_directories(items);
        fs::create_directories(data);
        put_file(items / ".vornik-rename-77-0", "hidden");
        put_file(items / "b", "someone's b");
    }
    // With its defaults this is a valid entry, so each case spoils one thing. The names go in as
    // given, without escaping, which lets a case write a bad escape such as "a%zz" or a hidden
    // slash such as "..%2Fescaped".
    std::string line(std::string_view old_name = "a", std::string_view temp = ".vornik-rename-77-0",
                     std::string_view new_name = "b") const {
        return fmt::format("{} {} {} {}\n", folder, old_name, temp, new_name);
    }
};

constexpr std::string_view kTop = "Quillaton batch rename journal 1\npid 77\n";

TEST(RenameJournalRecovery, ADamagedOrHostileJournalRenamesNothing) {
    Hostile h;
    // `what` names the case in a failure's trace; `why` is the reason expected between the
    // brackets of the message.
    const struct {
        const char* what;
        std::string text;
        std::string why;
    } cases[] = {
        {"another kind of file", "Some notes\n", "it isn't a batch rename journal"},
        {"no process", "Quillaton batch rename journal 1\npid x\n" + h.line() + "end 1\n",
         "line 2 doesn't give the batch's process"},
        {"cut short", std::string(kTop) + h.line(), "it stops before its end"},
        {"a last line without its line break", std::string(kTop) + h.line() + "end 1", "it stops before its end"},
        {"three fields", std::string(kTop) + h.folder + " a .vornik-rename-77-0\nend 1\n", "line 3: it isn't four fields"},
        {"a bad escape", std::string(kTop) + h.line("a%zz") + "end 1\n", "line 3: a field has a bad escape"},
        {"a NUL", std::string(kTop) + h.line("a%00") + "end 1\n", "line 3: a field has a bad escape"},
        {"a folder that isn't a full path", std::string(kTop) + "items a .vornik-rename-77-0 b\nend 1\n",
         "line 3: the folder isn't a plain full path"},
        {"a folder that climbs", std::string(kTop) + h.folder + "/.. a .vornik-rename-77-0 b\nend 1\n",
         "line 3: the folder isn't a plain full path"},
        {"a name that leads out of the folder", std::string(kTop) + h.line("..%2Fescaped") + "end 1\n",
         "line 3: a name holds \"/\""},
        {"a new name that leads out", std::string(kTop) + h.line("a", ".vornik-rename-77-0", "%2Fescaped") + "end 1\n",
         "line 3: a name holds \"/\""},
        {"a name \"..\"", std::string(kTop) + h.line("..") + "end 1\n", "line 3: a name is empty, \".\" or \"..\""},
        {"another batch's temporary name", std::string(kTop) + h.line("a", ".vornik-rename-78-0") + "end 1\n",
         "line 3: the temporary name isn't the batch's own"},
        {"a file of the user's as the temporary name", std::string(kTop) + h.line("a", "b", "c") + "end 1\n",
         "line 3: the temporary name isn't the batch's own"},
        {"an item twice", std::string(kTop) + h.line() + h.line("a", ".vornik-rename-77-1", "c") + "end 2\n",
         "line 4: the item is listed twice"},
        {"an unknown kind", std::string(kTop) + "kind sideways\n" + h.line() + "end 1\n",
         "line 3 gives a kind of batch Quillaton doesn't know"},
        {"a kind cut short", std::string(kTop) + "kind undo", "it stops before its end"},
        {"a wrong count", std::string(kTop) + h.line() + "end 2\n", "line 4 doesn't end it as it should"},
        {"more after the end", std::string(kTop) + h.line() + "end 1\nmore\n", "line 4 doesn't end it as it should"},
    };
    // The parent folder is compared too, because a name that climbs would land there:
    // "..%2Fescaped" taken from `items` means "escaped" beside it.
    const std::set<std::string> before = names_in(h.items), around = names_in(h.t.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        put_file(h.data / "rename-77-1.journal", c.text);
        const RenameRecovery r = recover_batch_renames(h.data.string());
        // An ASSERT, as refused[0] is read next and must exist.
        ASSERT_EQ(r.refused.size(), 1u);
        EXPECT_EQ(r.refused[0],
                  fmt::format("A batch rename's journal couldn't be trusted ({}), so nothing was renamed from it. "
                              "It is kept as {}.",
                              c.why, (h.data / "rename-77-1.journal.unreadable").string()));
        // Adding the counts checks in one go that no item was reported as renamed, whether to its
        // old name, its new one or another.
        EXPECT_EQ(r.old_names + r.new_names + r.elsewhere.size(), 0u);
        const auto status = r.status();
        ASSERT_TRUE(status);
        EXPECT_EQ(status->text, r.refused[0]);
        EXPECT_TRUE(status->error);
        EXPECT_EQ(names_in(h.items), before);
        EXPECT_EQ(names_in(h.t.path()), around);
        EXPECT_EQ(file_text(h.items / "b"), "someone's b");
        // The refused journal is kept under a new name with its bytes unchanged, and the name it
        // had is gone, so it is set aside and not deleted.
        EXPECT_EQ(names_in(h.data), std::set<std::string>{"rename-77-1.journal.unreadable"});
        EXPECT_EQ(file_text(h.data / "rename-77-1.journal.unreadable"), c.text);
        // Gives the next case an empty data folder, so that its check of the names there sees its
        // own journal alone.
        fs::remove(h.data / "rename-77-1.journal.unreadable");
    }
}

TEST(RenameJournalRecovery, NamesMadeSinceAreNeverReplaced) {
    // Both names of the item were taken while the program was down: it
    // gets a free name after its old one.
    Hostile h;
    // With the fixture's "b" this takes both names the entry could go back to, while the journal
    // itself is valid.
    put_file(h.items / "a", "someone's a");
    put_file(h.data / "rename-77-1.journal", std::string(kTop) + h.line() + "end 1\n");
    const RenameRecovery r = recover_batch_renames(h.data.string());
    ASSERT_EQ(r.elsewhere.size(), 1u);
    // The pair is the full old path and the bare new name. "a" is taken, so the first free name
    // after it is "a 2".
    EXPECT_EQ(r.elsewhere[0], std::pair((h.items / "a").string(), std::string("a 2")));
    EXPECT_EQ(file_text(h.items / "a"), "someone's a");
    EXPECT_EQ(file_text(h.items / "b"), "someone's b");
    EXPECT_EQ(file_text(h.items / "a 2"), "hidden");
    EXPECT_FALSE(fs::exists(h.items / ".vornik-rename-77-0"));
    // Once the item has left its temporary name the journal is removed, so another start has
    // nothing to take back.
    EXPECT_TRUE(fs::is_empty(h.data));
    const auto status = r.status();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->text, fmt::format("Quillaton was stopped during a batch rename. {} is now called a 2, as its old "
                                        "and new names were taken.",
                                        (h.items / "a").string()));
    // Ending up under another name is reported, but not as an error, unlike a refused journal.
    EXPECT_FALSE(status->error);
}

TEST(RenameJournalRecovery, TheStatusLineCountsWhatWasPutBack) {
    // Counts of a batch rename taken back, and of an Undo and a Redo finished.
    const struct {
        // Pointers to members let one loop set a different pair of counters in each row: a batch
        // taken back, an Undo or a Redo. The first is the count of items that got the name aimed
        // for, the second of those whose name was taken.
        std::size_t RenameRecovery::*first;
        std::size_t first_count;
        std::size_t RenameRecovery::*second;
        std::size_t second_count;
        const char* said;
    } cases[] = {
        {&RenameRecovery::old_names, 0, &RenameRecovery::new_names, 0, ""},
        {&RenameRecovery::old_names, 1, &RenameRecovery::new_names, 0,
         "Quillaton was stopped during a batch rename. 1 item got its old name back."},
        {&RenameRecovery::old_names, 14528, &RenameRecovery::new_names, 1,
         "Quillaton was stopped during a batch rename. 14,528 items got their old names back. "
         "1 item got its new name, as the old one was taken."},
        {&RenameRecovery::old_names, 0, &RenameRecovery::new_names, 2,
         "Quillaton was stopped during a batch rename. 2 items got their new names, as the old ones were taken."},
        {&RenameRecovery::undone, 1, &RenameRecovery::undo_kept, 2,
         "Quillaton was stopped while undoing a batch rename. 1 item got its old name back. "
         "2 items kept their new names, as the old ones were taken."},
        {&RenameRecovery::undone, 3, &RenameRecovery::undo_kept, 1,
         "Quillaton was stopped while undoing a batch rename. 3 items got their old names back. "
         "1 item kept its new name, as the old one was taken."},
        {&RenameRecovery::redone, 1, &RenameRecovery::redo_kept, 0,
         "Quillaton was stopped while redoing a batch rename. 1 item got its new name again."},
        {&RenameRecovery::redone, 0, &RenameRecovery::redo_kept, 5,
         "Quillaton was stopped while redoing a batch rename. 5 items kept their old names, as the new ones were taken."},
    };
    for (const auto& c : cases) {
        RenameRecovery r;
        // All other counters keep their defaults, so the text can come only from these two. The
        // rows cover 0, 1 and more, as the wording changes between "its" and "their", and 14528 is
        // written "14,528".
        r.*c.first = c.first_count;
        r.*c.second = c.second_count;
        const auto status = r.status();
        // In the first row both counts are 0 and there may be no status at all; that is accepted
        // and compared as an empty text.
        EXPECT_FALSE(status && status->error);
        EXPECT_EQ(status ? status->text : std::string(), c.said);
    }
}

}  // namespace
}  // namespace quill
