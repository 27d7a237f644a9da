// Batch rename: the plan of new names over the edge cases of find and
// replace, case, numbering and extensions, and the two-phase renames on
// a real temporary folder (a swap, a failure between the phases, a batch,
// its Undo and its Redo killed at each of their steps and taken back or
// finished as the next start does).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <tuple>

#include <fmt/format.h>

#include "app/commands/batch_rename.hpp"
#include "app/commands/rename_journal.hpp"
#include "app/commands/undo_redo.hpp"
#include "platform/mounts.hpp"
#include "support/paused_child.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::file_text;
using testing::put_file;
using testing::TempFolder;

std::vector<BatchItem> files(std::initializer_list<const char*> names) {
    std::vector<BatchItem> out;
    for (const char* n : names) out.push_back({std::string("/d/") + n, false});
    return out;
}

TEST(BatchRenamePlan, EdgeCases) {
    auto with = [](std::vector<BatchItem> items, auto change) {
        BatchRename s;
        s.items = std::move(items);
        change(s);
        return s;
    };
    const struct {
        const char* what;
        BatchRename state;
        std::vector<std::string> names;
        std::vector<std::optional<std::string>> problems;
    } cases[] = {
        {"Change to keeps a folder's dots",
         with({{"/d/archive.tar.gz", false}, {"/d/.bashrc", false}, {"/d/photos.2020", true}},
              [](BatchRename& s) { s.change_ext = true, s.new_ext = "txt"; }),
         {"archive.tar.txt", ".bashrc.txt", "photos.2020"}, {}},
        {"plain $1 stays as typed", with(files({"banana"}), [](BatchRename& s) { s.find = "a", s.replace = "$1"; }),
         {"b$1n$1n$1"}, {}},
        {"groups, $$ and a group above 9",
         with(files({"abcdefghijk.txt"}), [](BatchRename& s) {
             s.regex = true, s.find = "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)", s.replace = "$11-$1$$";
         }),
         {"k-a$.txt"}, {}},
        {"extension included, case ignored",
         with(files({"x.JPEG"}), [](BatchRename& s) { s.find = "jpeg", s.replace = "jpg", s.include_ext = true; }),
         {"x.jpg"}, {}},
        {"a plain dot with the extension",
         with(files({"x.jpeg"}), [](BatchRename& s) { s.find = ".", s.replace = "_", s.include_ext = true; }),
         {"x_jpeg"}, {}},
        {"title case on the stem", with(files({"ANNUAL-report 2nd.PDF", "my_file-name 2nd"}),
                                        [](BatchRename& s) { s.case_change = CaseChange::Title; }),
         {"Annual-Report 2nd.PDF", "My_File-Name 2nd"}, {}},
        {"Unicode case", with(files({"straße.txt"}), [](BatchRename& s) { s.case_change = CaseChange::Upper; }),
         {"STRASSE.txt"}, {}},
        {"numbers after", with(files({"a.jpg", "b.jpg"}), [](BatchRename& s) { s.numbering = Numbering::After; }),
         {"a_001.jpg", "b_002.jpg"}, {}},
        {"numbers grow past the digits",
         with(files({"a", "b", "c"}), [](BatchRename& s) { s.numbering = Numbering::Replace, s.base = "f", s.start = 998; }),
         {"f998", "f999", "f1000"}, {}},
        {"a padded extension", with(files({"a.png"}), [](BatchRename& s) { s.change_ext = true, s.new_ext = "  ..tif "; }),
         {"a.tif"}, {}},
        {"dots only: no extension", with(files({"a.png"}), [](BatchRename& s) { s.change_ext = true, s.new_ext = "..."; }),
         {"a"}, {}},
        {"a swap is fine", with(files({"a", "b"}), [](BatchRename& s) { s.regex = true, s.find = "^(a|b)$", s.replace = "x$1"; }),
         {"xa", "xb"}, {}},
        {"a case change alone", with(files({"a.txt"}), [](BatchRename& s) { s.case_change = CaseChange::Upper, s.include_ext = true; }),
         {"A.txt"}, {}},
        {"two new names differing in case",
         with(files({"a1", "A2"}), [](BatchRename& s) { s.regex = true, s.find = "\\d", s.replace = ""; }),
         {"a", "A"}, {"Two items would get this name", "Two items would get this name"}},
        {"taken by another entry",
         with(files({"a1"}), [](BatchRename& s) { s.find = "1", s.existing = {"A"}; }),
         {"a"}, {"Something else here already has this name"}},
        {"an unchanged name ending in a space", with(files({"a ", "b"}), [](BatchRename& s) { s.find = "b", s.replace = "c"; }),
         {"a ", "c"}, {"A name can't end with a space or a dot", std::nullopt}},
        {"a slash is refused", with(files({"a", "b"}), [](BatchRename& s) { s.regex = true, s.find = "^a$|b", s.replace = "x/y"; }),
         {"x/y", "x/y"}, {"A name can't contain / or the NUL character", "A name can't contain / or the NUL character"}},
        {"what only other systems refuse is a fine Linux name",
         with(files({"a", "b"}), [](BatchRename& s) { s.regex = true, s.find = "^(.)$", s.replace = "take:$1?*<>|"; }),
         {"take:a?*<>|", "take:b?*<>|"}, {}},
        {"empty", with(files({"a"}), [](BatchRename& s) { s.find = "a"; }), {""}, {"The name would be empty"}},
        {"lower case keeps bytes that aren't UTF-8",
         with(files({"\xff" "AB.TXT", "\xc3\x84\xfe" "B", "X\xe2\x82"}), [](BatchRename& s) { s.case_change = CaseChange::Lower; }),
         {"\xff" "ab.TXT", "\xc3\xa4\xfe" "b", "x\xe2\x82"}, {}},
        {"upper case too",
         with(files({"ab\xff" "cd", "my\xff" "file"}), [](BatchRename& s) { s.case_change = CaseChange::Upper; }),
         {"AB\xff" "CD", "MY\xff" "FILE"}, {}},
        {"and title case", with(files({"\xff" "ab cd"}), [](BatchRename& s) { s.case_change = CaseChange::Title; }),
         {"\xff" "Ab Cd"}, {}},
        {"names apart only by bytes that aren't UTF-8 stay apart",
         with(files({"\xff" "A", "\xfe" "A"}), [](BatchRename& s) { s.case_change = CaseChange::Lower; }),
         {"\xff" "a", "\xfe" "a"}, {}},
        {"a replace beside a bad byte", with(files({"x\xff-old.txt"}), [](BatchRename& s) { s.find = "old", s.replace = "new"; }),
         {"x\xff-new.txt"}, {}},
    };
    for (const auto& c : cases) {
        const BatchPlan plan = batch_rename_plan(c.state);
        const auto* rows = std::get_if<std::vector<RenameRow>>(&plan);
        ASSERT_TRUE(rows) << c.what;
        ASSERT_EQ(rows->size(), c.names.size()) << c.what;
        for (std::size_t i = 0; i < rows->size(); ++i) {
            EXPECT_EQ((*rows)[i].new_name, c.names[i]) << c.what;
            EXPECT_EQ((*rows)[i].problem, c.problems.empty() ? std::nullopt : c.problems[i]) << c.what;
        }
    }
    BatchRename bad;
    bad.items = files({"a"});
    bad.regex = true;
    bad.find = "(";
    const BatchPlan plan = batch_rename_plan(bad);
    ASSERT_TRUE(std::holds_alternative<std::string>(plan));
    EXPECT_EQ(std::get<std::string>(plan).rfind("The pattern isn't valid: ", 0), 0u);
    EXPECT_FALSE(plan_can_apply(plan));
    BatchRename same;
    same.items = files({"a", "b"});
    EXPECT_FALSE(plan_can_apply(batch_rename_plan(same)));
}

TEST(BatchRenameApply, SwapsThroughTemporaryNames) {
    TempFolder t;
    put_file(t.path() / "a", "A");
    put_file(t.path() / "b", "B");
    const BatchResult r = batch_rename_apply({{(t.path() / "a").string(), "b"}, {(t.path() / "b").string(), "a"}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "Renamed 2 items.");
    EXPECT_EQ(file_text(t.path() / "a"), "B");
    EXPECT_EQ(file_text(t.path() / "b"), "A");
    EXPECT_EQ(r.steps.size(), 4u);
    EXPECT_EQ(std::distance(fs::directory_iterator(t.path()), fs::directory_iterator()), 2);
}

TEST(BatchRenameApply, AFailureInPhaseTwoPutsEveryNameBack) {
    TempFolder t;
    put_file(t.path() / "a", "A");
    put_file(t.path() / "b", "B");
    // A name taken between the two phases.
    TempFolder data;
    const BatchResult r = batch_rename_apply({{(t.path() / "a").string(), "x"}, {(t.path() / "b").string(), "y"}},
                                             {data.str(), [&](BatchMoment moment, std::size_t) {
                                                  if (moment == BatchMoment::BetweenPhases) put_file(t.path() / "y", "taken");
                                              }});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Couldn't rename b to y: There's already something called y here. Nothing was changed.");
    EXPECT_TRUE(r.steps.empty());
    EXPECT_EQ(file_text(t.path() / "a"), "A");
    EXPECT_EQ(file_text(t.path() / "b"), "B");
    EXPECT_FALSE(fs::exists(t.path() / "x"));
    EXPECT_EQ(std::distance(fs::directory_iterator(t.path()), fs::directory_iterator()), 3);
    // Everything is back: the journal went with the batch.
    EXPECT_TRUE(fs::is_empty(data.path()));
}

// --- a batch cut short ----------------------------------------------------------

// Runs a batch rename in a child process that stops at one moment, says so
// through a pipe and waits there: to be killed, or told to go on.
class BatchInChild {
public:
    BatchInChild(const std::vector<RenamePair>& pairs, const std::string& journal_folder, BatchMoment moment,
                 std::size_t index) {
        if (::pipe2(stopped_, O_CLOEXEC) != 0 || ::pipe2(go_on_, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(stopped_[0]);
            ::close(go_on_[1]);
            const BatchRenameRun run{journal_folder, [&](BatchMoment now, std::size_t i) {
                                         if (now != moment || i != index) return;
                                         char c = 's';
                                         if (::write(stopped_[1], &c, 1) != 1) ::_exit(3);
                                         if (::read(go_on_[0], &c, 1) < 0) ::_exit(3);
                                     }};
            ::_exit(batch_rename_apply(pairs, run).ok ? 0 : 1);
        }
        ::close(stopped_[1]);
        ::close(go_on_[0]);
    }
    ~BatchInChild() {
        if (pid_ > 0) kill();
        ::close(stopped_[0]);
        ::close(go_on_[1]);
    }
    // True once the child waits at its moment; false when it ended without
    // reaching it.
    bool stopped() {
        char c;
        return pid_ > 0 && ::read(stopped_[0], &c, 1) == 1;
    }
    void kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(std::exchange(pid_, -1), nullptr, 0);
    }
    // Lets the child go on; its exit status (0: the batch succeeded).
    int go_on() {
        char c = 'g';
        if (::write(go_on_[1], &c, 1) != 1) return -1;
        int status = 0;
        ::waitpid(std::exchange(pid_, -1), &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int stopped_[2] = {-1, -1}, go_on_[2] = {-1, -1};
};

// Names with the bytes a name may hold besides letters: a space, a line
// break, "%", bytes that aren't UTF-8.
std::string odd_name(std::size_t i) {
    switch (i % 4) {
        case 0: return fmt::format("f{}", i);
        case 1: return fmt::format("f {}.txt", i);
        case 2: return fmt::format("f\n{}%41", i);
        default: return fmt::format("f\xff{}.\xfe", i);
    }
}

// `count` files in "items", each holding its number. The first half take
// each other's names in a ring (each the next one's, the last the first's),
// so every rename there needs a name another item gives up; the second half
// get names nobody has.
struct Batch {
    TempFolder t;
    fs::path items = t.path() / "items", data = t.path() / "data";
    std::vector<std::string> old_names, new_names;
    std::vector<RenamePair> pairs;

    explicit Batch(std::size_t count) {
        fs::create_directories(items);
        const std::size_t ring = count / 2;
        for (std::size_t i = 0; i < count; ++i) {
            old_names.push_back(odd_name(i));
            std::ofstream(items / old_names.back()) << i;
        }
        for (std::size_t i = 0; i < count; ++i) {
            new_names.push_back(i < ring ? old_names[(i + 1) % ring] : "new " + old_names[i]);
            pairs.push_back({(items / old_names[i]).string(), new_names[i]});
        }
    }
    std::vector<std::string> names_starting(const fs::path& folder, std::string_view start) const {
        std::vector<std::string> out;
        std::error_code ec;  // no folder: no names
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().native().starts_with(start)) out.push_back(it->path().filename().native());
        return out;
    }
    std::size_t hidden() const { return names_starting(items, ".vornik-rename-").size(); }
    // How many items have their old names, how many their new ones and how
    // many neither (a hidden temporary name, or anything else).
    std::tuple<std::size_t, std::size_t, std::size_t> old_new_other() const {
        std::size_t at_old = 0, at_new = 0, other = 0;
        for (const auto& e : fs::directory_iterator(items)) {
            std::size_t i = 0;
            std::ifstream(e.path()) >> i;
            const std::string name = e.path().filename().native();
            if (i < old_names.size() && name == old_names[i]) ++at_old;
            else if (i < new_names.size() && name == new_names[i]) ++at_new;
            else ++other;
        }
        return {at_old, at_new, other};
    }
};

TEST(BatchRenameCutShort, AfterAKillEveryItemHasItsOldOrItsNewName) {
    // Killed at each step; afterwards the start-up puts back every item still
    // under its temporary name. Its old name, unless an item that got its new
    // name before the kill has it: then its new name (the ring's rest).
    const struct {
        const char* what;
        std::size_t count;
        BatchMoment moment;
        std::size_t index;
        std::size_t hidden, back_to_old, on_to_new, at_old;
    } cases[] = {
        {"before the first rename", 2000, BatchMoment::Journaled, 0, 0, 0, 0, 2000},
        {"midway through the temporary names", 20000, BatchMoment::ToTemporary, 10000, 10000, 10000, 0, 20000},
        {"between the phases", 2000, BatchMoment::BetweenPhases, 2000, 2000, 2000, 0, 2000},
        {"midway through the ring's new names", 2000, BatchMoment::ToNewName, 500, 1500, 1000, 500, 1000},
        {"midway through the other new names", 2000, BatchMoment::ToNewName, 1500, 500, 500, 0, 500},
        {"at the last new name", 2000, BatchMoment::ToNewName, 1999, 1, 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Batch b(c.count);
        BatchInChild child(b.pairs, b.data.string(), c.moment, c.index);
        ASSERT_TRUE(child.stopped());
        child.kill();
        EXPECT_EQ(b.hidden(), c.hidden);
        EXPECT_EQ(b.names_starting(b.data, "rename-").size(), 1u);

        const RenameRecovery r = recover_batch_renames(b.data.string());
        EXPECT_EQ(r.old_names, c.back_to_old);
        EXPECT_EQ(r.new_names, c.on_to_new);
        EXPECT_TRUE(r.elsewhere.empty());
        EXPECT_TRUE(r.left.empty());
        EXPECT_TRUE(r.refused.empty());
        EXPECT_EQ(b.hidden(), 0u);
        EXPECT_EQ(b.old_new_other(), std::tuple(c.at_old, c.count - c.at_old, std::size_t(0)));
        EXPECT_TRUE(b.names_starting(b.data, "rename-").empty());
        EXPECT_EQ(r.status().has_value(), c.hidden > 0);
    }
}

TEST(BatchRenameCutShort, ARunningBatchIsLeftAloneAndTakesItsJournalAway) {
    // Another copy of the program starts while the batch runs: the journal
    // is held, so its items stay where the batch has them.
    Batch b(40);
    BatchInChild child(b.pairs, b.data.string(), BatchMoment::ToTemporary, 25);
    ASSERT_TRUE(child.stopped());
    const RenameRecovery r = recover_batch_renames(b.data.string());
    EXPECT_FALSE(r.status().has_value());
    EXPECT_EQ(r.old_names + r.new_names, 0u);
    EXPECT_EQ(b.hidden(), 25u);
    EXPECT_EQ(child.go_on(), 0);
    EXPECT_EQ(b.hidden(), 0u);
    EXPECT_EQ(b.old_new_other(), std::tuple(std::size_t(0), std::size_t(40), std::size_t(0)));
    EXPECT_TRUE(b.names_starting(b.data, "rename-").empty());
    EXPECT_TRUE(b.names_starting(b.data, ".").empty());
}

TEST(BatchRenameCutShort, AJournalThatCantBeWrittenRenamesNothing) {
    Batch b(3);
    std::ofstream(b.data) << "a file where the data folder should be";
    const BatchResult r = batch_rename_apply(b.pairs, {b.data.string(), {}});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.text.starts_with("Couldn't rename the items: their list couldn't be saved first (")) << r.text;
    EXPECT_TRUE(r.text.ends_with("). Nothing was changed.")) << r.text;
    EXPECT_TRUE(r.steps.empty());
    EXPECT_EQ(b.old_new_other(), std::tuple(std::size_t(3), std::size_t(0), std::size_t(0)));
}

// Runs the Undo (or Redo) job of the window on a record, as the app does.
std::vector<UndoStep> undo_redo(const std::vector<UndoStep>& steps, bool redo, const BatchRenameRun& run) {
    auto [tx, rx] = make_channel<FileOpReport>();
    JobContext context;
    context.report = std::move(tx);
    auto filed = std::make_shared<OpSteps>();
    undo_redo_job(UndoRecord{"Rename", steps}, redo, run, filed, std::move(context));
    return filed->take();
}

TEST(BatchRenameCutShort, AfterAKilledUndoOrRedoEveryItemHasItsOldOrItsNewName) {
    // A batch rename of 20,000 items, then its Undo (or, after the Undo, its
    // Redo) killed in a child process at each step; then the start-up
    // finishes it: each hidden item gets the name the Undo or Redo was
    // giving it, unless that is taken by an item it hadn't reached (the
    // ring), and then the name it had, and so on round the ring.
    constexpr std::size_t kCount = 20000;
    const struct {
        const char* what;
        bool redo;
        BatchMoment moment;
        std::size_t index;
        std::size_t hidden, done, kept, at_old;
        const char* said;  // the status line, when it is checked
    } cases[] = {
        {"Undo, before the first rename", false, BatchMoment::Journaled, 0, 0, 0, 0, 0, nullptr},
        {"Undo, midway through the ring's temporary names", false, BatchMoment::ToTemporary, 5000, 5000, 0, 5000, 0,
         "Quillaton was stopped while undoing a batch rename. 5,000 items kept their new names, as the old ones were "
         "taken."},
        {"Undo, past the ring's temporary names", false, BatchMoment::ToTemporary, 15000, 15000, 15000, 0, 15000, nullptr},
        {"Undo, between the phases", false, BatchMoment::BetweenPhases, kCount, kCount, kCount, 0, kCount,
         "Quillaton was stopped while undoing a batch rename. 20,000 items got their old names back."},
        {"Undo, midway through the old names", false, BatchMoment::ToNewName, 5000, 15000, 15000, 0, kCount, nullptr},
        {"Undo, at the last old name", false, BatchMoment::ToNewName, kCount - 1, 1, 1, 0, kCount, nullptr},
        {"Redo, midway through the ring's temporary names", true, BatchMoment::ToTemporary, 5000, 5000, 0, 5000, kCount,
         "Quillaton was stopped while redoing a batch rename. 5,000 items kept their old names, as the new ones were "
         "taken."},
        {"Redo, midway through the new names", true, BatchMoment::ToNewName, 10000, 10000, 10000, 0, 0,
         "Quillaton was stopped while redoing a batch rename. 10,000 items got their new names again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Batch b(kCount);
        const BatchResult renamed = batch_rename_apply(b.pairs, {b.data.string(), {}});
        ASSERT_TRUE(renamed.ok) << renamed.text;
        std::vector<UndoStep> record = renamed.steps;
        if (c.redo) {
            record = undo_redo(record, false, {b.data.string(), {}});
            ASSERT_EQ(b.old_new_other(), std::tuple(kCount, std::size_t(0), std::size_t(0)));
        }
        testing::PausedChild child([&](const std::function<void()>& pause) {
            undo_redo(record, c.redo, {b.data.string(), [&](BatchMoment moment, std::size_t index) {
                                           if (moment == c.moment && index == c.index) pause();
                                       }});
            return 0;
        });
        ASSERT_TRUE(child.paused());
        child.kill();
        EXPECT_EQ(b.hidden(), c.hidden);
        EXPECT_EQ(b.names_starting(b.data, "rename-").size(), 1u);

        const RenameRecovery r = recover_batch_renames(b.data.string());
        EXPECT_EQ(c.redo ? r.redone : r.undone, c.done);
        EXPECT_EQ(c.redo ? r.redo_kept : r.undo_kept, c.kept);
        EXPECT_EQ(r.old_names + r.new_names + (c.redo ? r.undone + r.undo_kept : r.redone + r.redo_kept), 0u);
        EXPECT_TRUE(r.elsewhere.empty());
        EXPECT_TRUE(r.left.empty());
        EXPECT_TRUE(r.refused.empty());
        EXPECT_EQ(b.hidden(), 0u);
        EXPECT_EQ(b.old_new_other(), std::tuple(c.at_old, kCount - c.at_old, std::size_t(0)));
        EXPECT_TRUE(b.names_starting(b.data, "rename-").empty());
        const auto status = r.status();
        EXPECT_EQ(status.has_value(), c.hidden > 0);
        if (c.said && status) EXPECT_EQ(status->text, c.said);
    }
}

TEST(BatchRenameUndo, GoesBackThroughItsOwnJournalAndRedoAgain) {
    // Undo and Redo of a batch that swaps names: each a batch of its own,
    // its journal gone at the end, the record of each the other's.
    Batch b(40);
    const BatchResult renamed = batch_rename_apply(b.pairs, {b.data.string(), {}});
    ASSERT_TRUE(renamed.ok);
    std::vector<BatchMoment> seen;
    const BatchRenameRun run{b.data.string(), [&](BatchMoment moment, std::size_t) {
                                 if (moment == BatchMoment::Journaled) seen.push_back(moment);
                             }};
    const std::vector<UndoStep> redo = undo_redo(renamed.steps, false, run);
    EXPECT_EQ(b.old_new_other(), std::tuple(std::size_t(40), std::size_t(0), std::size_t(0)));
    ASSERT_EQ(redo.size(), 80u);
    EXPECT_TRUE(batch_rename_reversal(redo));
    const std::vector<UndoStep> undo = undo_redo(redo, true, run);
    EXPECT_EQ(b.old_new_other(), std::tuple(std::size_t(0), std::size_t(40), std::size_t(0)));
    EXPECT_EQ(undo.size(), 80u);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(b.hidden(), 0u);
    EXPECT_TRUE(fs::is_empty(b.data));
    // Steps of another form go back as they are: a move, and a rename left
    // halfway (no item past its temporary name).
    EXPECT_FALSE(batch_rename_reversal({UndoStep::moved("/a/x", "/b/x")}));
    EXPECT_FALSE(batch_rename_reversal({UndoStep::moved("/a/x", "/a/.vornik-rename-9-0")}));
    EXPECT_FALSE(batch_rename_reversal({UndoStep::moved("/a/x", "/a/y"), UndoStep::moved("/a/y", "/a/z")}));
}

}  // namespace
}  // namespace quill
