// The Storage Analysis item commands: the key table and its refusals, the
// item menu's entries, the rename checks, and whole commands through the
// headless harness on real temporary folders (rename with Undo and Redo,
// Remove Empty Folders, Refresh Selected, Add to Exclusion Filter, undo of
// moves and copies).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <thread>

#include "app/analysis/custom.hpp"
#include "app/analysis/lifecycle.hpp"
#include "app/analysis/tree_change.hpp"
#include "app/app.hpp"
#include "app/browser/browser.hpp"
#include "app/frames_until.hpp"
#include "app/commands/fileop_start.hpp"
#include "app/commands/batch_rename_window.hpp"
#include "app/analysis/node_commands.hpp"
#include "app/commands/item_commands.hpp"
#include "app/commands/item_keys.hpp"
#include "app/commands/item_menu.hpp"
#include "app/commands/properties.hpp"
#include "app/commands/rename.hpp"
#include "app/commands/undo_redo.hpp"
#include "gui/harness.hpp"
#include "gui/input.hpp"
#include "platform/mounts.hpp"
#include "platform/trash.hpp"
#include "support/main_support.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using gui::Key;
using gui::Mods;
using testing::file_text;
using testing::put_file;
using testing::TempFolder;
using testing_support::ScopedEnv;

// Modifiers left out of a designated initializer stay false, so kShift means Shift and nothing
// else. The tables below depend on that exactness: Delete with kShift and Delete with kCtrlShift
// are different rows with different answers.
constexpr Mods kShift{.shift = true};
constexpr Mods kAlt{.alt = true};
constexpr Mods kCtrlShift{.ctrl = true, .shift = true};

// --- the key table ------------------------------------------------------------

TEST(ItemKeys, EachPressGivesItsCommandAndIsConsumed) {
    // Each row is one key press with its modifiers and the command expected for it. An empty
    // command means the press isn't an item key at all, as with Ctrl+F5, although F5 alone
    // refreshes. Shift is ignored for some keys and decisive for others: F2 and Shift+F2 both
    // rename, while Ctrl+C copies the item and Ctrl+Shift+C copies its path.
    const struct {
        Key key;
        Mods mods;
        std::optional<ItemCommand> command;
    } cases[] = {
        {Key::Delete, kShift, ItemCommand::DeletePermanently},
        {Key::Delete, {}, ItemCommand::DeleteToRecycleBin},
        {Key::Delete, gui::kCtrl, std::nullopt},
        {Key::Delete, kCtrlShift, std::nullopt},
        {Key::Enter, kAlt, ItemCommand::Properties},
        {Key::Enter, {}, ItemCommand::Open},
        {Key::E, gui::kCtrl, ItemCommand::ShowInExplorer},
        {Key::E, {}, std::nullopt},
        {Key::F5, {}, ItemCommand::Refresh},
        {Key::F5, gui::kCtrl, std::nullopt},
        {Key::H, gui::kCtrl, ItemCommand::Sha256},
        {Key::H, kCtrlShift, ItemCommand::Sha256},
        {Key::M, gui::kCtrl, ItemCommand::MoveTo},
        {Key::P, gui::kCtrl, ItemCommand::TerminalCommandPrompt},
        {Key::S, gui::kCtrl, ItemCommand::TerminalPowerShell},
        {Key::C, gui::kCtrl, ItemCommand::Copy},
        {Key::C, kCtrlShift, ItemCommand::CopyPath},
        {Key::Insert, gui::kCtrl, ItemCommand::Copy},
        {Key::Insert, kCtrlShift, ItemCommand::CopyPath},
        {Key::Insert, {}, std::nullopt},
        {Key::X, gui::kCtrl, ItemCommand::Cut},
        {Key::X, kCtrlShift, ItemCommand::Cut},
        {Key::F2, {}, ItemCommand::Rename},
        {Key::F2, kShift, ItemCommand::Rename},
        {Key::F2, gui::kCtrl, std::nullopt},
        {Key::A, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh input for each row, so that a press consumed by one row can't be seen by the
        // next.
        gui::FrameInput input;
        input.presses.push_back({c.key, c.mods});
        const auto got = analysis_item_keys(input);
        const std::string what = gui::shortcut_text(c.key, c.mods);
        EXPECT_EQ(got, c.command) << what;
        // The consumed mark has to agree with the answer both ways. A press that gave a command
        // must not be read again by another handler in the same frame, and a press that gave none,
        // such as E alone, must stay readable.
        EXPECT_EQ(input.presses[0].consumed, c.command.has_value()) << what;
    }
}

TEST(ItemKeys, RefusalsByCommandTopItemBusyAndFolder) {
    // The three conditions act separately on each command. Refresh is allowed on the top item but
    // not while an operation runs; Sha256 doesn't mind a running operation but refuses a folder;
    // Copy passes with all three set. The row {MoveTo, false, true, false, true} therefore reads:
    // idle, top item, not a folder, refused.
    const struct {
        ItemCommand command;
        bool busy, root, folder, refused;
    } cases[] = {
        {ItemCommand::DeleteToRecycleBin, false, true, true, true},
        {ItemCommand::DeletePermanently, true, false, false, true},
        {ItemCommand::MoveTo, false, true, false, true},
        {ItemCommand::Rename, true, false, false, true},
        {ItemCommand::Cut, false, true, true, true},
        {ItemCommand::DeleteToRecycleBin, false, false, false, false},
        {ItemCommand::Refresh, false, true, true, false},
        {ItemCommand::Refresh, true, false, true, true},
        {ItemCommand::Sha256, false, false, true, true},
        {ItemCommand::Sha256, true, false, false, false},
        {ItemCommand::Copy, true, true, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(item_key_refused(c.command, c.busy, c.root, c.folder), c.refused) << int(c.command);
}

TEST(UndoRedoKeys, CtrlZUndoesCtrlYAndCtrlShiftZRedo) {
    // The answer has three states: empty for no undo key, false for Undo and true for Redo. An
    // empty optional isn't equal to one holding false, so Z without Ctrl can't be mistaken for an
    // Undo.
    const struct {
        Key key;
        Mods mods;
        std::optional<bool> redo;
    } cases[] = {{Key::Z, gui::kCtrl, false}, {Key::Y, gui::kCtrl, true}, {Key::Z, kCtrlShift, true},
                 {Key::Z, {}, std::nullopt}, {Key::Y, kShift, std::nullopt}};
    for (const auto& c : cases) {
        gui::FrameInput input;
        input.presses.push_back({c.key, c.mods});
        EXPECT_EQ(undo_redo_keys(input), c.redo) << gui::shortcut_text(c.key, c.mods);
    }
}

// --- the item menu ------------------------------------------------------------

const ItemMenuEntry* entry(const std::vector<ItemMenuEntry>& entries, ItemCommand command) {
    // Separators sit in the same list and have a command field too, so they are skipped before the
    // commands are compared. The pointer returned leads into the caller's vector and is good for
    // as long as that vector lives; null means that the menu has no such entry.
    for (const auto& e : entries)
        if (!e.separator && e.command == command) return &e;
    return nullptr;
}

TEST(ItemMenu, LabelsAndGreyedEntriesByContext) {
    // Each context changes just the fields it names and keeps the defaults for the rest.
    // folder_root and drive_root differ in a single flag, so the two Empty Folder rows show that
    // the drive's top is what greys the entry, not being a top item.
    const ItemMenuContext file{};
    const ItemMenuContext three{.count = 3};
    const ItemMenuContext busy{.busy = true};
    const ItemMenuContext folder_root{.is_folder = true, .is_root = true};
    const ItemMenuContext drive_root{.is_folder = true, .is_root = true, .is_drive_root = true};
    const ItemMenuContext tree_folder{.is_folder = true, .expanded = true, .folder_layout = false};
    const struct {
        const ItemMenuContext* context;
        ItemCommand command;
        const char* label;  // nullptr: not shown
        bool enabled;
    } cases[] = {
        {&file, ItemCommand::Copy, "Copy", true},
        {&three, ItemCommand::Copy, "Copy 3 Items", true},
        {&three, ItemCommand::Cut, "Cut 3 Items", true},
        {&three, ItemCommand::Rename, "Rename\u2026", false},
        {&file, ItemCommand::Rename, "Rename\u2026", true},
        {&busy, ItemCommand::Rename, "Rename\u2026", false},
        {&folder_root, ItemCommand::Rename, "Rename\u2026", false},
        {&folder_root, ItemCommand::EmptyFolder, "Empty Folder\u2026", true},
        {&drive_root, ItemCommand::EmptyFolder, "Empty Folder\u2026", false},
        {&folder_root, ItemCommand::DeleteToRecycleBin, "Delete (to Trash)\u2026", false},
        {&folder_root, ItemCommand::MoveTo, "Move to\u2026", false},
        {&folder_root, ItemCommand::Refresh, "Refresh Selected", true},
        {&busy, ItemCommand::Refresh, "Refresh Selected", false},
        {&folder_root, ItemCommand::Sha256, "Compute Hash (SHA-256)", false},
        {&file, ItemCommand::Sha256, "Compute Hash (SHA-256)", true},
        {&file, ItemCommand::ShowInExplorer, "Select in File Manager\u2026", true},
        {&file, ItemCommand::TerminalCommandPrompt, "Open in Terminal\u2026", true},
        {&file, ItemCommand::TerminalPowerShell, nullptr, false},
        {&file, ItemCommand::EmptyFolder, nullptr, false},
        {&file, ItemCommand::PasteIntoFolder, nullptr, false},
        {&tree_folder, ItemCommand::ToggleFolder, "Collapse", true},
        {&tree_folder, ItemCommand::Copy, nullptr, false},
        {&folder_root, ItemCommand::ToggleFolder, "Open Folder", true},
        {&folder_root, ItemCommand::PasteIntoFolder, "Paste Into Folder", false},
    };
    // Hidden and greyed are different results here. Empty Folder is missing for a file, present
    // but disabled for a drive's top folder, and enabled for another top folder.
    for (const auto& c : cases) {
        const auto entries = item_menu_entries(*c.context);
        const ItemMenuEntry* e = entry(entries, c.command);
        // A row without a label expects no entry, so its enabled column isn't read and the loop
        // must go on before anything is looked up through the null pointer.
        if (!c.label) {
            EXPECT_FALSE(e) << int(c.command);
            continue;
        }
        // ASSERT rather than EXPECT, because the next two lines read through the pointer.
        ASSERT_TRUE(e) << c.label;
        EXPECT_EQ(e->label, c.label);
        EXPECT_EQ(e->enabled, c.enabled) << c.label;
    }
    // The vector is a temporary that lives until the end of this statement. The entry has to be
    // read within the same expression; a pointer kept for a later line would dangle.
    EXPECT_EQ(entry(item_menu_entries(file), ItemCommand::Rename)->shortcut, "F2");
    const ItemMenuContext pwsh{.pwsh = true};
    // With the default context the PowerShell entry was missing from the menu in the table above;
    // setting pwsh brings it in.
    EXPECT_EQ(entry(item_menu_entries(pwsh), ItemCommand::TerminalPowerShell)->label, "Open in PowerShell\u2026");
}

// --- rename checks --------------------------------------------------------------

// The rename box, the scan's top row, the dock's pin and the scan item menu
// name an item this way: as base/path's name, but a server root gives its
// "user@host:port" rather than nothing.
TEST(LastName, IsTheLastComponentOrAServerRootsHost) {
    struct Case { std::string path, name; };
    const Case cases[] = {
        {"/a/b.txt", "b.txt"}, {"/a/b/", "b"},     {"/", ""},          {"", ""},
        {"b", "b"},            {"/a//b", "b"},     {"/a/\xff", "\xff"}, {"sftp://u@h:22/x", "x"},
        {"sftp://u@h:22/", "u@h:22"}, {"sftp://h", "h"},
    };
    for (const Case& c : cases) EXPECT_EQ(last_name(c.path), c.name) << c.path;
}

TEST(RenameChecks, TypedTextsAndTheFirstSelection) {
    using namespace std::string_view_literals;
    const struct {
        // A string_view, with the sv suffix on the row that holds a NUL. From a plain char pointer
        // that text would end at the NUL, and the row would check the good name "b" instead of the
        // refused three-byte one.
        std::string_view text;
        RenameCheck::Kind kind;
        const char* name;
    } cases[] = {
        {"a.txt", RenameCheck::Kind::Unchanged, ""},
        {"  a.txt ", RenameCheck::Kind::Unchanged, ""},
        // A Linux name holds anything but "/" and NUL.
        {"b/c", RenameCheck::Kind::Refused, ""},
        {"b\0c"sv, RenameCheck::Kind::Refused, ""},
        {"take:2?.dat", RenameCheck::Kind::Rename, "take:2?.dat"},
        {"b\\c", RenameCheck::Kind::Rename, "b\\c"},
        {"\"b\" <c> | *", RenameCheck::Kind::Rename, "\"b\" <c> | *"},
        {"   ", RenameCheck::Kind::Refused, ""},
        {" .hidden ", RenameCheck::Kind::Rename, ".hidden"},
        {"50% #1", RenameCheck::Kind::Rename, "50% #1"},
        {"..", RenameCheck::Kind::Rename, ".."},  // left to the job, which refuses it
    };
    for (const auto& c : cases) {
        // The item is called a.txt in every row. Blanks around the text are dropped before it is
        // judged: "  a.txt " counts as unchanged, " .hidden " renames to ".hidden", and "   " has
        // nothing left and is refused.
        const RenameCheck got = check_rename_text(c.text, "a.txt");
        EXPECT_EQ(got.kind, c.kind) << c.text;
        EXPECT_EQ(got.name, c.name) << c.text;
    }
    // The second argument says whether the item is a folder. For the file the selection ends
    // before the last dot, after the 12 bytes of "report.final"; for the folder it takes all 16. A
    // leading dot doesn't begin an extension, so ".bashrc" is selected whole, and so is a name
    // without any dot.
    EXPECT_EQ(stem_selection_end("report.final.pdf", false), 12u);
    EXPECT_EQ(stem_selection_end("report.final.pdf", true), 16u);
    EXPECT_EQ(stem_selection_end(".bashrc", false), 7u);
    EXPECT_EQ(stem_selection_end("README", false), 6u);
    // Three forms of the sentence: none, singular and plural. The plural groups its digits, which
    // is why 1234 is tried.
    EXPECT_EQ(removed_empty_folders_text(0), "No empty folders found.");
    EXPECT_EQ(removed_empty_folders_text(1), "Removed 1 empty folder.");
    EXPECT_EQ(removed_empty_folders_text(1234), "Removed 1,234 empty folders.");
}

// A name that isn't UTF-8 is edited as text with U+FFFD in place of its bad
// bytes; the new name keeps those bytes wherever the user left them.
TEST(RenameChecks, BytesThatArentUtf8StayWhereTheUserDidntEdit) {
    // A bad byte takes one byte in the name but its U+FFFD takes three in the typed text, so
    // offsets in the two strings don't line up. In the cut sequence the bytes E2 and 82 are shown
    // as two marks, one for each. The row with a real U+FFFD shows two marks that look alike, and
    // the first must stay a character while the second turns back into the byte FF.
    const struct {
        const char* what;
        std::string name, typed;
        RenameCheck::Kind kind;
        std::string expected;
    } cases[] = {
        {"a bad first byte, a new extension", "\xffreport.txt", "\uFFFDreport.pdf", RenameCheck::Kind::Rename,
         "\xffreport.pdf"},
        {"a bad byte inside, words put before", "re\xffport.txt", "old re\uFFFDport.txt", RenameCheck::Kind::Rename,
         "old re\xffport.txt"},
        {"a bad last byte, a new stem", "report.tx\xff", "summary.tx\uFFFD", RenameCheck::Kind::Rename, "summary.tx\xff"},
        {"bad bytes at both ends, the middle typed anew", "\xfemid\xff", "\uFFFDnew\uFFFD", RenameCheck::Kind::Rename,
         "\xfenew\xff"},
        {"a cut sequence, text after it", "a\xe2\x82.txt", "a\uFFFD\uFFFD 2.txt", RenameCheck::Kind::Rename,
         "a\xe2\x82 2.txt"},
        {"a real U+FFFD beside a bad byte", "\uFFFD\xff", "\uFFFD\uFFFDx", RenameCheck::Kind::Rename, "\uFFFD\xffx"},
        {"the bad byte deleted", "a\xff" "b.txt", "ab.txt", RenameCheck::Kind::Rename, "ab.txt"},
        {"left as it was shown", "a\xff" "b.txt", " a\uFFFDb.txt ", RenameCheck::Kind::Unchanged, ""},
    };
    // The literals "a\xff" "b.txt" are written in two parts because a hex escape takes in as many
    // hex digits as follow; joined, the b would become part of the escape.
    for (const auto& c : cases) {
        const RenameCheck got = check_rename_text(c.typed, c.name);
        EXPECT_EQ(got.kind, c.kind) << c.what;
        EXPECT_EQ(got.name, c.expected) << c.what;
    }
}

// --- whole commands -------------------------------------------------------------

class ItemCommands : public ::testing::Test {
protected:
    // The fixture's members exist before this runs, so XDG_DATA_HOME already points into the
    // temporary folder when the app is created. The harness gets a plain pointer and doesn't own
    // the app. The first frame is drawn here so that each test starts with an interface that has
    // been laid out once.
    void SetUp() override {
        app_ = App::create(AppStart{});
        // Cleared before the first frame, so that no test begins with the admin prompt still
        // pending.
        app_->admin.prompt_pending = false;
        app_->switch_workspace(Workspace::Analysis);
        h_.set_app(app_.get());
        h_.frame();
    }
    // The app goes first, while the temporary folder, the environment setting and the harness are
    // still there. The harness keeps the pointer it was given, so no frame may be drawn after the
    // reset. The pause comes before the members are destroyed and the folder with them.
    void TearDown() override {
        app_.reset();
        std::this_thread::sleep_for(100ms);
    }
    // Turns a path relative to the test's temporary folder into a full one. The text is passed on
    // byte for byte on Linux, which the tests with names that aren't UTF-8 need.
    std::string p(const std::string& rel) const { return (temp_.path() / rel).string(); }
    template <class Pred>
    bool until(Pred pred) {
        // Draws frames while it waits, because results from workers and channels are taken up by
        // the app's frames; sleeping alone wouldn't move anything on. After ten seconds without
        // success the answer is false, so the callers wrap it in ASSERT_TRUE.
        return testing::frames_until([this] { h_.frame(); }, pred, 10s);
    }
    // Waits for the running file operation to be collected. It is also true when none was started,
    // so a test has to check the effect of its command as well.
    bool idle() {
        return until([&] { return !app_->ops.running; });
    }
    // Scans a folder and returns once the tree is there. No scan is set before the start either,
    // so the tree is asked for along with the end of the scan. ASSERT_TRUE needs a function that
    // returns void, and on failure it leaves this helper, not the calling test.
    void scan(const std::string& path) {
        app_->analysis.scan_text = path;
        start_scan(*app_);
        ASSERT_TRUE(until([&] { return !app_->analysis.scan && app_->analysis.current.tree; }));
    }
    // Selects an item of the scan by its path.
    void select(const std::string& path) {
        // A NodePath leads through the tree as it is now. After a rename, removal or rescan it may
        // lead elsewhere or nowhere, so tests select again by file path.
        auto node = tree_path_of(*app_, path);
        ASSERT_TRUE(node) << path;
        app_->analysis.view.selection = *node;
    }
    // The frame is part of the press: on return the app has read the key. A job started by it may
    // still be running, so checks of the disk need idle() first.
    void press(Key key, Mods mods = {}) {
        h_.key(key, mods);
        h_.frame();
    }
    // Without a status this gives an empty text, so an expected message that is missing shows up
    // as a plain mismatch instead of a read through an empty optional.
    std::string status() { return app_->ops.status ? app_->ops.status->text : std::string(); }
    // The selection of the focused text box, as byte offsets.
    std::pair<int, int> box_selection() {
        // The text box state is in ImGui's internal global context, so the harness's context has
        // to be made current first. A selection may run backwards, with its start after its end;
        // sorting the two gives {0, 12} for either direction.
        ImGui::SetCurrentContext(h_.context());
        const ImGuiInputTextState& s = GImGui->InputTextState;
        return {std::min(s.Stb.select_start, s.Stb.select_end), std::max(s.Stb.select_start, s.Stb.select_end)};
    }

    // The order of these members matters. data_ is built from temp_'s path, so temp_ comes first;
    // destruction runs the other way round, so the environment setting goes before the folder it
    // points into. With XDG_DATA_HOME in there, the Trash of these tests is the folder data/Trash
    // inside the temporary folder and not the user's own.
    TempFolder temp_;
    ScopedEnv data_{"XDG_DATA_HOME", (temp_.path() / "data").string()};
    gui::Harness h_;
    std::unique_ptr<App> app_;
};

TEST_F(ItemCommands, F2RenamesOnDiskAndCtrlZPutsTheOldNameBack) {
    put_file(p("root/report.final.pdf"), "pdf");
    scan(p("root"));
    select(p("root/report.final.pdf"));
    press(Key::F2);
    ASSERT_TRUE(app_->ops.rename);
    // The key opened the rename; the text box itself appears and takes its first selection in the
    // frames after it.
    h_.frames(2);
    EXPECT_EQ(box_selection(), (std::pair{0, 12}));
    // Typing replaces the selected stem.
    h_.type("summary");
    h_.frame();
    press(Key::Enter);
    ASSERT_TRUE(idle());
    EXPECT_FALSE(app_->ops.rename);
    EXPECT_TRUE(fs::exists(p("root/summary.pdf")));
    EXPECT_FALSE(fs::exists(p("root/report.final.pdf")));
    // The scan's tree follows the rename without a new scan: the new path is found in it as soon
    // as the job has been collected.
    EXPECT_TRUE(tree_path_of(*app_, p("root/summary.pdf")));
    ASSERT_EQ(app_->ops.undo_list.size(), 1u);
    EXPECT_EQ(app_->ops.undo_list.back().description, "Rename");
    ASSERT_TRUE(app_->ops.status);
    EXPECT_TRUE(app_->ops.status->offers_undo);

    press(Key::Z, gui::kCtrl);
    ASSERT_TRUE(idle());
    EXPECT_EQ(status(), "Undid Rename.");
    EXPECT_TRUE(fs::exists(p("root/report.final.pdf")));
    EXPECT_TRUE(tree_path_of(*app_, p("root/report.final.pdf")));
    // With an empty list no job starts, so the message is there straight after the press and
    // idle() isn't needed. It is information, not an error, as the next check shows.
    press(Key::Z, gui::kCtrl);
    EXPECT_EQ(status(), "There's nothing to undo.");
    EXPECT_FALSE(app_->ops.status->error);
    press(Key::Y, gui::kCtrl);
    ASSERT_TRUE(idle());
    EXPECT_EQ(status(), "Redid Rename.");
    EXPECT_TRUE(fs::exists(p("root/summary.pdf")));
    // The one Redo was used up by Ctrl+Y above, so the second Redo key finds an empty list.
    press(Key::Z, kCtrlShift);
    EXPECT_EQ(status(), "There's nothing to redo.");
}

// An Undo the disk refuses (something now stands where the item goes back
// to) says so, changes nothing and stays on the Undo list; once the way is
// clear, Ctrl+Z takes the change back.
TEST_F(ItemCommands, ARefusedUndoSaysSoAndStaysOnTheUndoList) {
    // Each row starts one change that takes tiny.txt away, and gives the description its Undo
    // entry must have. The lambdas start the job and the loop waits for it. An ASSERT inside a
    // lambda leaves just the lambda, so the loop checks again that the file went.
    const struct {
        const char* what;
        std::function<void()> change;
        std::string description;
    } cases[] = {
        {"a delete to the Trash",
         [this] {
             select(p("root/tiny.txt"));
             press(Key::Delete);
             ASSERT_TRUE(app_->ops.delete_request);
             press(Key::Enter);
         },
         "Delete of 1 item"},
        {"a rename",
         [this] {
             select(p("root/tiny.txt"));
             press(Key::F2);
             ASSERT_TRUE(app_->ops.rename);
             h_.frames(2);
             h_.type("other");
             h_.frame();
             press(Key::Enter);
         },
         "Rename"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round starts from a new folder and empty lists. The round before leaves an entry on
        // the Redo list, which would otherwise break the check that a refused Undo adds nothing
        // there.
        fs::remove_all(p("root"));
        put_file(p("root/tiny.txt"), "tiny");
        put_file(p("root/keep.txt"), "keep");
        scan(p("root"));
        app_->ops.undo_list.clear();
        app_->ops.redo_list.clear();
        c.change();
        ASSERT_TRUE(idle());
        // The file must really be gone before another is put in its place, or the next put_file
        // would simply overwrite the original and nothing would stand in the way.
        ASSERT_FALSE(fs::exists(p("root/tiny.txt")));
        ASSERT_EQ(app_->ops.undo_list.size(), 1u);
        ASSERT_EQ(app_->ops.undo_list.back().description, c.description);
        // A text different from the original "tiny", so that the later reads can tell whether the
        // Undo overwrote this file or left it alone.
        put_file(p("root/tiny.txt"), "in the way");
        press(Key::Z, gui::kCtrl);
        ASSERT_TRUE(idle());
        ASSERT_TRUE(app_->ops.status);
        EXPECT_TRUE(app_->ops.status->error);
        // Just the start of the message is compared; the reason after the colon depends on the
        // kind of change and comes from the job.
        EXPECT_TRUE(status().starts_with("Couldn't undo " + c.description + ": ")) << status();
        EXPECT_EQ(file_text(p("root/tiny.txt")), "in the way");
        // The entry survives its failure and nothing moves to the Redo list. That is what lets the
        // second Ctrl+Z below succeed once the file is removed.
        ASSERT_EQ(app_->ops.undo_list.size(), 1u);
        EXPECT_EQ(app_->ops.undo_list.back().description, c.description);
        EXPECT_TRUE(app_->ops.redo_list.empty());
        fs::remove(p("root/tiny.txt"));
        press(Key::Z, gui::kCtrl);
        ASSERT_TRUE(idle());
        EXPECT_EQ(status(), "Undid " + c.description + ".");
        EXPECT_EQ(file_text(p("root/tiny.txt")), "tiny");
        EXPECT_TRUE(app_->ops.undo_list.empty());
        EXPECT_EQ(app_->ops.redo_list.size(), 1u);
    }
}

TEST_F(ItemCommands, RenamingANameThatIsntUtf8KeepsItsOtherBytes) {
    put_file(p("root/\xffreport.txt"), "r");
    scan(p("root"));
    select(p("root/\xffreport.txt"));
    press(Key::F2);
    ASSERT_TRUE(app_->ops.rename);
    h_.frames(2);
    ASSERT_EQ(app_->ops.rename->text, "\uFFFDreport.txt");
    // A new extension: the stem, bad byte and all, stays as it was.
    press(Key::End);
    h_.frame();
    // End dropped the first selection, so each Backspace takes one character instead of the whole
    // stem. Three of them remove "txt" and leave the dot, and typing "pdf" then gives the new
    // extension.
    for (int i = 0; i < 3; ++i) {
        press(Key::Backspace);
        h_.frame();
    }
    h_.type("pdf");
    h_.frame();
    ASSERT_EQ(app_->ops.rename->text, "\uFFFDreport.pdf");
    press(Key::Enter);
    ASSERT_TRUE(idle());
    // The box showed U+FFFD, but the name on disk must hold the byte FF again. The next check
    // makes sure that no file was made with the replacement character in its name.
    EXPECT_EQ(file_text(p("root/\xffreport.pdf")), "r");
    EXPECT_FALSE(fs::exists(p("root/\uFFFDreport.pdf")));
    EXPECT_FALSE(fs::exists(p("root/\xffreport.txt")));
}

TEST_F(ItemCommands, RenameRefusalsKeepTheBoxAndATakenNameIsSaid) {
    put_file(p("root/a.txt"), "a");
    put_file(p("root/b.txt"), "b");
    fs::create_directories(p("root/my.folder"));
    scan(p("root"));
    // A folder's whole name is selected.
    select(p("root/my.folder"));
    press(Key::F2);
    h_.frames(2);
    // All 9 bytes of "my.folder": for a folder the dot doesn't start an extension.
    EXPECT_EQ(box_selection(), (std::pair{0, 9}));
    press(Key::Escape);
    EXPECT_FALSE(app_->ops.rename);
    h_.frame();

    select(p("root/a.txt"));
    press(Key::F2);
    ASSERT_TRUE(app_->ops.rename);
    h_.frames(2);
    h_.type("x/y");
    h_.frame();
    // Typing replaced the selected "a" and kept ".txt", which gives "x/y.txt".
    ASSERT_EQ(app_->ops.rename->text, "x/y.txt");
    press(Key::Enter);
    ASSERT_TRUE(app_->ops.rename);
    EXPECT_EQ(app_->ops.rename->error, std::string(kBadName));
    EXPECT_EQ(app_->ops.rename->text, "x/y.txt");

    // While another operation runs the box stays and renames nothing.
    press(Key::Escape);
    h_.frame();
    press(Key::F2);
    h_.frames(2);
    h_.type("b");
    h_.frame();
    ASSERT_EQ(app_->ops.rename->text, "b.txt");
    auto [tx, rx] = make_channel<FileOpReport>();
    app_->ops.running = RunningFileOp{std::move(rx), "Busy", nullptr};
    press(Key::Enter);
    EXPECT_TRUE(app_->ops.rename);
    EXPECT_TRUE(fs::exists(p("root/a.txt")));
    tx.send(FileOpReport{});
    ASSERT_TRUE(idle());
    // A taken name: the box stays with the typed name and says so under
    // it, and nothing moves.
    h_.frame();
    press(Key::Enter);
    // The refusal of a taken name is waited for like any job's result. It goes into the box's own
    // error line, so the status line must show no error, and a rename that didn't happen must
    // leave nothing to undo.
    ASSERT_TRUE(idle());
    ASSERT_TRUE(app_->ops.rename);
    EXPECT_EQ(app_->ops.rename->error, "There's already something called b.txt here.");
    EXPECT_EQ(app_->ops.rename->text, "b.txt");
    EXPECT_FALSE(app_->ops.status && app_->ops.status->error);
    EXPECT_EQ(file_text(p("root/b.txt")), "b");
    EXPECT_TRUE(fs::exists(p("root/a.txt")));
    EXPECT_TRUE(app_->ops.undo_list.empty());
}

// While the rename window is open no key reaches the page under it: the
// box keeps the keyboard after a refused name, and once it has let go
// (a click beside it) Home, +, -, Alt+Left and typing still move nothing
// below.
TEST_F(ItemCommands, KeysStayInTheRenameWindow) {
    put_file(p("root/sub/a.txt"), "a");
    put_file(p("root/sub/b.txt"), "bb");
    put_file(p("root/c.txt"), "c");
    scan(p("root"));
    // A copy of the path, kept to compare with at the end. The focus is put on this folder and not
    // on the top, so that a Home or Alt+Left that reached the map would have somewhere to move it.
    const NodePath sub = *tree_path_of(*app_, p("root/sub"));
    // The tree layout, where the map takes Home, +, - and Alt+Left.
    app_->browser.tabs[app_->browser.active].layout = BrowserLayout::Tree;
    app_->analysis.view.focus = sub;
    h_.frames(3);
    select(p("root/sub/a.txt"));
    press(Key::F2);
    ASSERT_TRUE(app_->ops.rename);
    h_.frames(2);
    h_.type("x/y");
    h_.frame();
    press(Key::Enter);
    ASSERT_TRUE(app_->ops.rename);
    ASSERT_EQ(app_->ops.rename->error, std::string(kBadName));
    // (The toolkit says who wants the keyboard one frame late.)
    h_.frames(3);
    ImGui::SetCurrentContext(h_.context());
    EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the box lost the keyboard after the refusal";
    // The box lets go; the keys go nowhere below.
    ImGui::ClearActiveID();
    // Because of that one frame's delay, WantTextInput still tells of the old state right after
    // the box lets go; two frames make the check below meaningful.
    h_.frames(2);
    ASSERT_FALSE(ImGui::GetIO().WantTextInput);
    for (Key k : {Key::Home, Key::Plus, Key::Minus}) press(k);
    press(Key::Left, kAlt);
    h_.type("zz");
    h_.frames(2);
    // Focus and selection are both compared, since the keys that move the map and the keys that
    // move the selection would show in different fields.
    EXPECT_EQ(app_->analysis.view.focus, sub);
    EXPECT_EQ(app_->analysis.view.selection, tree_path_of(*app_, p("root/sub/a.txt")));
    ASSERT_TRUE(app_->ops.rename);
    EXPECT_TRUE(fs::exists(p("root/sub/a.txt")));
}

TEST_F(ItemCommands, KeysAreRefusedOnTheTopItemFoldersAndInATextBox) {
    put_file(p("root/sub/f.txt"), "f");
    scan(p("root"));
    // Delete on the top item does nothing.
    app_->analysis.view.selection = NodePath{};
    // An empty NodePath stands for the top item of the scan.
    press(Key::Delete);
    EXPECT_FALSE(app_->ops.delete_request);
    // Ctrl+H on a folder does nothing.
    select(p("root/sub"));
    press(Key::H, gui::kCtrl);
    EXPECT_FALSE(app_->item_commands.sha256);
    // Delete while an operation runs does nothing.
    {
        // The sender lives in this block and sends its report before the block ends, so the later
        // steps start with no operation running.
        auto [tx, rx] = make_channel<FileOpReport>();
        app_->ops.running = RunningFileOp{std::move(rx), "Busy", nullptr};
        press(Key::Delete);
        EXPECT_FALSE(app_->ops.delete_request);
        tx.send(FileOpReport{});
        ASSERT_TRUE(idle());
    }
    // A focused text box keeps Delete.
    app_->analysis.custom.show_request = true;
    app_->analysis.custom.focus_request = true;
    h_.frames(3);
    // Makes sure that the text box really has the keyboard. Without this the next check could pass
    // although no box was there to keep the key.
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    press(Key::Delete);
    EXPECT_FALSE(app_->ops.delete_request);
    // Out of the box, Delete asks first.
    ImGui::SetCurrentContext(h_.context());
    ImGui::ClearActiveID();
    h_.frame();
    press(Key::Delete);
    ASSERT_TRUE(app_->ops.delete_request);
    // The selection is still root/sub from the Ctrl+H step, so this is the item the dialog must
    // ask about.
    EXPECT_EQ(app_->ops.delete_request->items, std::vector<std::string>{p("root/sub")});
    EXPECT_EQ(app_->ops.delete_request->command, ItemCommand::DeleteToRecycleBin);
    // A path that no longer leads into the tree reads no keys.
    app_->ops.delete_request.reset();
    // The scanned root has a single child, so index 7 leads nowhere. Shift+Delete must then find
    // no item instead of reading past the children.
    app_->analysis.view.selection = NodePath{7, 7};
    press(Key::Delete, kShift);
    EXPECT_FALSE(app_->ops.delete_request);
}

TEST_F(ItemCommands, DeleteUnderAFilterAsksAboutEverythingThatGoes) {
    // renders: three pictures the filter keeps and four notes it hides;
    // all seven go with the folder.
    for (int i = 0; i < 3; ++i) put_file(p("root/renders/f" + std::to_string(i) + ".png"), std::string(5000, 'x'));
    for (int i = 0; i < 4; ++i) put_file(p("root/renders/n" + std::to_string(i) + ".txt"), std::string(100, 'y'));
    put_file(p("root/other.png"), std::string(6000, 'z'));
    scan(p("root"));
    // Points into the full tree held by analysis.current, not into the filtered view built below,
    // so its numbers serve as the expected values after the filter is on. The 7 files are the 3
    // pictures and the 4 notes.
    const ScanNode* full = node_at(*app_->analysis.current.tree, *tree_path_of(*app_, p("root/renders")));
    ASSERT_TRUE(full);
    ASSERT_EQ(full->files, 7u);
    // Show matches only, with *.png.
    app_->analysis.custom.prefs.mode = FilterMode::Only;
    set_custom_filter(app_->analysis.custom, "*.png");
    // The filtered view is made in the background, and a delete pressed before it is there would
    // go the unfiltered way.
    ASSERT_TRUE(until([&] { return app_->analysis.view.filtered.has_value(); }));
    h_.frame();
    // The pictures hold 3 x 5000 bytes and the notes 4 x 100, so the folder's row expects 15,400
    // bytes in 7 files, not the 15,000 in 3 that the filter shows. A single file gets its size
    // alone, without a count or a word on matches.
    struct {
        const char* item;
        Mods mods;
        ItemCommand command;
        std::uint64_t bytes, files;
        std::string size_line;
    } cases[] = {
        {"root/renders", kShift, ItemCommand::DeletePermanently, full->size, 7,
         format_size(full->size) + " in 7 files (3 of them match the filter)"},
        {"root/renders", {}, ItemCommand::DeleteToRecycleBin, full->size, 7,
         format_size(full->size) + " in 7 files (3 of them match the filter)"},
        {"root/other.png", {}, ItemCommand::DeleteToRecycleBin, 6000, 1, format_size(6000)},
    };
    for (const auto& c : cases) {
        // Without this reset the request of the row before would satisfy the ASSERT below even if
        // the key did nothing.
        app_->ops.delete_request.reset();
        select(p(c.item));
        press(Key::Delete, c.mods);
        ASSERT_TRUE(app_->ops.delete_request) << c.item;
        const DeleteRequest& r = *app_->ops.delete_request;
        EXPECT_EQ(r.command, c.command) << c.item;
        EXPECT_EQ(r.total_bytes, c.bytes) << c.item;
        EXPECT_EQ(r.file_count, c.files) << c.item;
        EXPECT_EQ(delete_dialog_texts(r).size_line, c.size_line) << c.item;
    }
    // Without a filter nothing is said of matches.
    app_->ops.delete_request.reset();
    // Installing no view takes the filter's result away, so the same folder is now described from
    // the full tree alone.
    app_->analysis.install_filtered_view(std::nullopt);
    select(p("root/renders"));
    press(Key::Delete);
    ASSERT_TRUE(app_->ops.delete_request);
    EXPECT_EQ(delete_dialog_texts(*app_->ops.delete_request).size_line, format_size(full->size) + " in 7 files");
}

TEST_F(ItemCommands, Sha256WindowGivesTheDigestAndCopiesIt) {
    put_file(p("root/abc.txt"), "abc");
    scan(p("root"));
    select(p("root/abc.txt"));
    press(Key::H, gui::kCtrl);
    ASSERT_TRUE(app_->item_commands.sha256);
    ASSERT_TRUE(until([&] { return app_->item_commands.sha256->answer.has_value(); }));
    // The well-known SHA-256 test value for the three bytes "abc".
    EXPECT_EQ(*app_->item_commands.sha256->answer, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    h_.frame();
    ImGui::SetCurrentContext(h_.context());
    ImGuiWindow* w = ImGui::FindWindowByName("SHA-256");
    // ImGui keeps a window's record after it stops being drawn, so finding it by name isn't
    // enough; Active says that it was part of the current frame.
    ASSERT_TRUE(w && w->Active);
}

TEST_F(ItemCommands, Sha256CopyReachesTheClipboardAndCopyPathToo) {
    put_file(p("root/abc.txt"), "abc");
    scan(p("root"));
    // Text left here is put on the clipboard by the next frame, so the test needs a frame between
    // setting it and reading the clipboard.
    app_->item_commands.pending_clipboard = "ba78";
    h_.frame();
    EXPECT_EQ(h_.clipboard(), "ba78");
    select(p("root/abc.txt"));
    press(Key::C, kCtrlShift);
    h_.frame();
    EXPECT_EQ(h_.clipboard(), p("root/abc.txt"));
    EXPECT_EQ(status(), "Copied " + p("root/abc.txt"));
}

TEST_F(ItemCommands, RemoveEmptyFoldersCountsWhatWent) {
    fs::create_directories(p("root/a/empty/inner"));
    put_file(p("root/a/keep.txt"), "k");
    put_file(p("root/b/keep.txt"), "k");
    fs::create_directories(p("root/c"));
    // Enough folders to take the count past a thousand and show the digit grouping in the status
    // line.
    for (int i = 0; i < 1234; ++i) fs::create_directories(p("root/c/" + std::to_string(i)));
    scan(p("root"));
    const struct {
        const char* folder;
        const char* text;
    } cases[] = {{"root/b", "No empty folders found."},
                 {"root/a/empty", "Removed 1 empty folder."},
                 {"root/c", "Removed 1,234 empty folders."}};
    for (const auto& c : cases) {
        // The path is looked up anew for each row, because the job before it may have changed the
        // tree. For root/a/empty the count is 1: the inner folder goes, while the chosen folder
        // stays although it is now empty itself.
        run_item_command(*app_, ItemCommand::RemoveEmptyFolders, *tree_path_of(*app_, p(c.folder)));
        ASSERT_TRUE(app_->ops.running);
        ASSERT_TRUE(idle());
        EXPECT_EQ(status(), c.text);
        EXPECT_TRUE(fs::exists(p(c.folder)));  // the item itself stays
    }
    EXPECT_FALSE(fs::exists(p("root/a/empty/inner")));
    EXPECT_TRUE(fs::is_empty(p("root/c")));
    // The tree must lose the removed folders too, not just the disk.
    EXPECT_EQ(node_at(*app_->analysis.current.tree, *tree_path_of(*app_, p("root/c")))->children.size(), 0u);
}

TEST_F(ItemCommands, RefreshDropsAFolderDeletedOutsideAndTheTopItemRescans) {
    put_file(p("root/gone/x.txt"), "x");
    put_file(p("root/grows.txt"), "1");
    scan(p("root"));
    // Both changes are made behind the app's back after the scan, so the tree still has the folder
    // and the old size of grows.txt.
    fs::remove_all(p("root/gone"));
    put_file(p("root/grows.txt"), std::string(5000, 'g'));
    run_item_command(*app_, ItemCommand::Refresh, *tree_path_of(*app_, p("root/gone")));
    ASSERT_TRUE(app_->ops.running);
    EXPECT_EQ(app_->ops.running->title, "Refreshing gone");
    ASSERT_TRUE(idle());
    EXPECT_FALSE(tree_path_of(*app_, p("root/gone")));
    // Still 1 although grows.txt now has 5000 bytes on disk: refreshing one item drops that item's
    // folder and doesn't read its neighbours again. The whole rescan below is what brings the size
    // to 5000.
    EXPECT_EQ(app_->analysis.current.tree->size, 1u);
    // The top item: a whole new scan, not a job. A scan of two files may
    // already be collected by the frame that started it, so what is looked
    // at is the tree it leaves.
    app_->analysis.view.selection = NodePath{};
    const auto before = app_->analysis.current.tree;  // held, so a new tree can't reuse its address
    press(Key::F5);
    EXPECT_FALSE(app_->ops.running);
    ASSERT_TRUE(until([&] { return !app_->analysis.scan && app_->analysis.current.tree; }));
    EXPECT_NE(app_->analysis.current.tree, before);
    EXPECT_EQ(app_->analysis.current.tree->size, 5000u);
}

TEST_F(ItemCommands, ExclusionFilterAddsOneLineAlsoWithTheSettingsWindowOpen) {
    put_file(p("root/sub/f.txt"), "f");
    scan(p("root"));
    // The window works on its own copy of the settings, taken here before anything is added. An
    // exclusion must reach both, or saving the window later would put the old filter back.
    app_->settings_window.open_from(app_->settings);
    // The same folder twice: the second time must not add another line.
    for (int i = 0; i < 2; ++i) run_item_command(*app_, ItemCommand::ExcludeFromScan, *tree_path_of(*app_, p("root/sub")));
    run_item_command(*app_, ItemCommand::ExcludeFromScan, *tree_path_of(*app_, p("root/sub/f.txt")));
    EXPECT_EQ(status(), "Added f.txt to the exclusion filter. Rescan to apply it.");
    for (const Settings* s : {&app_->settings, &app_->settings_window.working}) {
        // Counts lines whether or not the last one ends with a newline: "x" has 0 newlines and
        // gets 1 added, "x\n" has 1 and gets none, and an empty text counts as 0.
        EXPECT_EQ(std::count(s->exclude_folders.begin(), s->exclude_folders.end(), '\n') +
                      (s->exclude_folders.empty() || s->exclude_folders.back() == '\n' ? 0 : 1),
                  1);
        EXPECT_NE(s->exclude_folders.find(p("root/sub")), std::string::npos);
        EXPECT_NE(s->exclude_files.find("f.txt"), std::string::npos);
        // A folder is excluded by its full path, a file by its name alone, so no slash may appear
        // in the file list.
        EXPECT_EQ(s->exclude_files.find("/"), std::string::npos);
    }
}

TEST_F(ItemCommands, PropertiesReadTheDiskOnAWorkerAndSayWhenTheItemWent) {
    put_file(p("root/a.txt"), "abc");
    scan(p("root"));
    open_properties(*app_, p("root/a.txt"));
    // Builds the rows afresh on each call from the properties open at that moment, so it follows
    // the second open_properties below. An empty answer means that there is no such row, which is
    // different from a row with an empty value.
    auto value = [&](const std::string& name) -> std::optional<std::string> {
        for (const PropertiesRow& r : properties_rows(*app_, *app_->item_commands.properties))
            if (r.name == name) return r.value;
        return std::nullopt;
    };
    // This row comes from the disk, so its arrival shows that the worker's read has been taken up.
    // Name, location and size are checked after that.
    ASSERT_TRUE(until([&] { return value("Read-only").has_value(); }));
    EXPECT_EQ(value("Name"), "a.txt");
    EXPECT_EQ(value("Location"), p("root"));
    EXPECT_EQ(value("Size"), "3 B (3 bytes)");
    EXPECT_EQ(value("Read-only"), "No");
    EXPECT_TRUE(value("Accessed"));
    fs::remove(p("root/a.txt"));
    // Read again at most once a second, off this thread.
    ASSERT_TRUE(until([&] { return value("On disk").has_value(); }));
    EXPECT_EQ(value("On disk"), "No longer there");
    // Facts read earlier must go when the item does; keeping "No" here would describe a file that
    // no longer exists.
    EXPECT_FALSE(value("Read-only"));
    // A server item shows its tree facts only.
    open_properties(*app_, "sftp://host/file.txt");
    h_.frames(3);
    // The frames before this would have let a disk read show up; for a server path there must be
    // no row about the local disk.
    EXPECT_FALSE(value("On disk"));
    EXPECT_EQ(value("Name"), "file.txt");
}

TEST_F(ItemCommands, PropertiesOpensCentredInTheWindow) {
    put_file(p("root/a.txt"), "abc");
    scan(p("root"));
    open_properties(*app_, p("root/a.txt"));
    // Centred also once it has grown to take the facts read from the disk.
    ASSERT_TRUE(until([&] {
        // The worker writes these facts, so the flag is read under the same lock. The guard ends
        // with each call of the predicate and isn't held while a frame is drawn, so the frame can
        // take the lock itself.
        std::lock_guard g(app_->item_commands.properties->disk->lock);
        return app_->item_commands.properties->disk->read;
    }));
    // A window learns its contents' size while being drawn, so it takes some frames to grow to the
    // new rows and settle in its place.
    h_.frames(4);
    ImGui::SetCurrentContext(h_.context());
    ImGuiWindow* w = ImGui::FindWindowByName("Properties");
    ASSERT_TRUE(w && w->Active);
    const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
    // The middle is the position plus half the size; two pixels of tolerance leave room for
    // rounding to whole pixels.
    EXPECT_NEAR(w->Pos.x + w->Size.x / 2, centre.x, 2.0f);
    EXPECT_NEAR(w->Pos.y + w->Size.y / 2, centre.y, 2.0f);
}

TEST_F(ItemCommands, BatchRenameWindowSummaryEnterAndTheJob) {
    BatchRename state;
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}) {
        put_file(p(std::string("pics/") + n), n);
        state.items.push_back({p(std::string("pics/") + n), false});
    }
    bool error = false;
    // With nothing to find, no name changes. That is not an error, but the summary counts it as 0
    // of 5.
    EXPECT_EQ(batch_summary_text(batch_rename_plan(state), 5, error), "0 of 5 will change.");
    EXPECT_FALSE(error);
    open_batch_rename(*app_, state);
    h_.frames(2);
    ImGui::SetCurrentContext(h_.context());
    ImGuiWindow* w = ImGui::FindWindowByName("batch-rename");
    ASSERT_TRUE(w && w->Active);
    // While the batch window is open the keys of the workspace must rest, or the Enter pressed
    // next could also open an item below.
    EXPECT_TRUE(app_->ops.blocks_workspace_keys());
    // Nothing changes: Enter renames nothing.
    press(Key::Enter);
    EXPECT_TRUE(app_->item_commands.batch_rename);
    EXPECT_FALSE(app_->ops.running);

    // A name ending with a space blocks the whole batch.
    app_->item_commands.batch_rename->items[4].path = p("pics/e.jpg ");
    // The text to find stands in the extension, so include_ext is turned on as well. The first
    // four names would become good ones such as a.png; the fifth becomes "e.png " with its space
    // kept, and that one name is enough to turn the whole summary into an error.
    app_->item_commands.batch_rename->find = "jpg";
    app_->item_commands.batch_rename->replace = "png";
    app_->item_commands.batch_rename->include_ext = true;
    EXPECT_EQ(batch_summary_text(batch_rename_plan(*app_->item_commands.batch_rename), 5, error),
              "1 name can't be used: A name can't end with a space or a dot.");
    EXPECT_TRUE(error);
    // An invalid pattern: Enter does nothing.
    app_->item_commands.batch_rename->regex = true;
    // The open bracket has no partner, so as a regular expression this doesn't compile. The
    // summary is then empty, and Enter must neither close the window nor start a job.
    app_->item_commands.batch_rename->find = "(jpg";
    EXPECT_EQ(batch_summary_text(batch_rename_plan(*app_->item_commands.batch_rename), 5, error), "");
    press(Key::Enter);
    EXPECT_TRUE(app_->item_commands.batch_rename);
    EXPECT_FALSE(app_->ops.running);

    // A valid plan: Enter renames the four that change as one undoable step.
    app_->item_commands.batch_rename->items.pop_back();
    // The regex mode is still on from the step before. The pattern takes one character and ".jpg",
    // so a.jpg becomes a-x.jpg with $1 as "a". The fifth item was dropped because its changed
    // path, with the space, names no file on disk.
    app_->item_commands.batch_rename->find = "^(.)\\.jpg$";
    app_->item_commands.batch_rename->replace = "$1-x.jpg";
    h_.frame();
    press(Key::Enter);
    // The window closes when the job starts, not when it ends, so this is checked before the wait.
    EXPECT_FALSE(app_->item_commands.batch_rename);
    ASSERT_TRUE(idle());
    EXPECT_EQ(status(), "Renamed 4 items.");
    EXPECT_TRUE(fs::exists(p("pics/a-x.jpg")));
    EXPECT_TRUE(fs::exists(p("pics/d-x.jpg")));
    // One press takes back all four names, since the batch is a single entry on the Undo list.
    press(Key::Z, gui::kCtrl);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(fs::exists(p("pics/a.jpg"))) << status();
    EXPECT_FALSE(fs::exists(p("pics/a-x.jpg")));
}

TEST_F(ItemCommands, UndoOfABatchRenameLeavesAnItemWhoseOldNameWasTakenUnderItsNewName) {
    // Another program saves f2.txt before the Undo, or just as the Undo is
    // about to give g2.txt that name back: g2.txt keeps its name, the
    // status line says so, and nothing is left under a hidden name.
    for (const bool at_the_step : {false, true}) {
        SCOPED_TRACE(at_the_step ? "saved as the Undo reaches it" : "saved before the Undo");
        // Each round has a folder of its own, so files left by the first can't take names in the
        // second.
        const std::string folder = p(at_the_step ? "step" : "before");
        BatchRename state;
        for (const char* n : {"f1.txt", "f2.txt", "f3.txt"}) {
            put_file(folder + "/" + n, n);
            state.items.push_back({folder + "/" + n, false});
        }
        state.find = "f";
        state.replace = "g";
        // The journal is placed inside the temporary folder so that the test can look into it; it
        // has to be empty after both the Undo and the Redo.
        app_->item_commands.rename_journal_folder = p("journal");
        open_batch_rename(*app_, state);
        h_.frames(2);
        press(Key::Enter);
        ASSERT_TRUE(idle());
        ASSERT_EQ(status(), "Renamed 3 items.");
        const std::string theirs = folder + "/f2.txt";
        if (at_the_step)
            app_->item_commands.batch_rename_hook = [&](BatchMoment moment, std::size_t index) {
                // The index counts from 0, so 1 is the second item, the one that goes from g2.txt
                // back to f2.txt. The hook is set after the first rename has finished and
                // therefore acts during the Undo alone.
                if (moment == BatchMoment::ToNewName && index == 1) put_file(theirs, "saved by another program");
            };
        else
            put_file(theirs, "saved by another program");

        press(Key::Z, gui::kCtrl);
        ASSERT_TRUE(idle());
        // The hook refers to local variables of this round, so it must be gone before they are; it
        // would also interfere with the Redo below.
        app_->item_commands.batch_rename_hook = {};
        EXPECT_EQ(status(), fmt::format("Undid Rename: There's already something at {}, so g2.txt keeps its name.", theirs));
        EXPECT_TRUE(app_->ops.status->error);
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
        // f1.txt and f3.txt are back, f2.txt is the other program's file and g2.txt is the item
        // that couldn't return. Any fifth name would be a temporary one left behind.
        EXPECT_EQ(names, (std::set<std::string>{"f1.txt", "f2.txt", "f3.txt", "g2.txt"}));
        EXPECT_EQ(file_text(theirs), "saved by another program");
        // Each file was filled with its own first name, so the text shows which item stands under
        // a name now: g2.txt still holds "f2.txt".
        EXPECT_EQ(file_text(folder + "/g2.txt"), "f2.txt");
        EXPECT_EQ(file_text(folder + "/f3.txt"), "f3.txt");
        EXPECT_TRUE(fs::is_empty(p("journal")));

        // Redo renames again only the two that went back.
        press(Key::Y, gui::kCtrl);
        ASSERT_TRUE(idle());
        EXPECT_EQ(status(), "Redid Rename.");
        names.clear();
        for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
        // The Redo turns f1.txt and f3.txt into g1.txt and g3.txt again. The other program's
        // f2.txt must not be drawn in, although its name would fit the original batch.
        EXPECT_EQ(names, (std::set<std::string>{"f2.txt", "g1.txt", "g2.txt", "g3.txt"}));
        EXPECT_EQ(file_text(theirs), "saved by another program");
        EXPECT_TRUE(fs::is_empty(p("journal")));
        app_->ops.undo_list.clear();
    }
}

TEST_F(ItemCommands, UndoOfAMoveWhoseTargetWentMovesTheRestBack) {
    put_file(p("src/a.txt"), "a");
    put_file(p("src/b.txt"), "b");
    fs::create_directories(p("dst"));
    // The last argument chooses between the two operations: false moves, true copies.
    start_copy_move(*app_, {p("src/a.txt"), p("src/b.txt")}, p("dst"), false);
    ASSERT_TRUE(idle());
    ASSERT_EQ(app_->ops.undo_list.size(), 1u);
    // One of the two moved files disappears, so the Undo can do just half its work: b.txt goes
    // back, and the status names the missing file as an error.
    fs::remove(p("dst/a.txt"));
    start_undo_redo(*app_, false);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(app_->ops.status->error);
    EXPECT_NE(status().find(p("dst/a.txt")), std::string::npos) << status();
    EXPECT_TRUE(fs::exists(p("src/b.txt")));
    ASSERT_EQ(app_->ops.redo_list.size(), 1u);
    // Redo may repeat just what the Undo really did. The step has dst/b.txt as its path and
    // src/b.txt as its target, which is the move the Undo made, and a.txt has no step.
    ASSERT_EQ(app_->ops.redo_list[0].steps.size(), 1u);
    EXPECT_EQ(app_->ops.redo_list[0].steps[0].path, p("dst/b.txt"));
    EXPECT_EQ(app_->ops.redo_list[0].steps[0].to, p("src/b.txt"));
}

TEST_F(ItemCommands, UndoOfACopyTrashesItAndRedoBringsItBack) {
    put_file(p("src/a.txt"), "a");
    fs::create_directories(p("dst"));
    start_copy_move(*app_, {p("src/a.txt")}, p("dst"), true);
    // Ctrl+Z during the copy is refused.
    start_undo_redo(*app_, false);
    // No frame has been drawn since the copy was started, so it still counts as running even if
    // its work on the disk is already over. A frame in between would make this check depend on
    // timing.
    EXPECT_EQ(status(), "Another file operation is still running.");
    EXPECT_TRUE(app_->ops.status->error);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(fs::exists(p("dst/a.txt")));
    start_undo_redo(*app_, false);
    ASSERT_TRUE(idle());
    // The copy leaves its folder but isn't erased: the Redo below gets it back with the same
    // contents.
    EXPECT_FALSE(fs::exists(p("dst/a.txt")));
    EXPECT_FALSE(app_->ops.status->error) << status();
    start_undo_redo(*app_, true);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(fs::exists(p("dst/a.txt"))) << status();
    EXPECT_EQ(file_text(p("dst/a.txt")), "a");
}

TEST_F(ItemCommands, UndoOfATrashedItemAfterTheTrashWasEmptied) {
    put_file(p("root/a.txt"), "a");
    scan(p("root"));
    select(p("root/a.txt"));
    press(Key::Delete);
    ASSERT_TRUE(app_->ops.delete_request);
    // Confirms the dialog by a direct call, without the Enter key, so this test doesn't depend on
    // the dialog's key handling.
    confirm_delete(*app_);
    ASSERT_TRUE(idle());
    ASSERT_FALSE(fs::exists(p("root/a.txt")));
    // Empties the Trash from outside the app. The entry stays on the Undo list, so Ctrl+Z still
    // tries, and the message must name the item's old path instead of failing without a word.
    fs::remove_all(p("data/Trash"));
    press(Key::Z, gui::kCtrl);
    ASSERT_TRUE(idle());
    EXPECT_NE(status().find(p("root/a.txt") + " isn't in the Trash any more."), std::string::npos) << status();
}

}  // namespace
}  // namespace quill
