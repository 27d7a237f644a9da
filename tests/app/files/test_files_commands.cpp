// The commands, keys and requests of a Files pane: the list key table, the
// focus moves and type to select, the fixed order of a pane's requests, the
// item commands with their refusals, the breadcrumb, the address commands,
// the New menu's kinds and the extraction of real archives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <imgui.h>

#include "support/scoped_env.hpp"
#include "app/app.hpp"
#include "app/path_bar_host.hpp"
#include "base/path.hpp"
#include "app/commands/undo_redo.hpp"
#include "app/files/address_commands.hpp"
#include "app/files/extraction.hpp"
#include "app/files/files_commands.hpp"
#include "app/files/files_keys.hpp"
#include "app/files/new_menu.hpp"
#include "app/files/pane_bar.hpp"
#include "app/files/pane_output.hpp"
#include "app/files/tab_strip.hpp"
#include "app/frames_until.hpp"
#include "app/files/listing_support.hpp"
#include "fsys/archive.hpp"
#include "fsys/archive_writer.hpp"
#include "gui/fonts.hpp"
#include "gui/harness.hpp"
#include "platform/file_ops.hpp"
#include "platform/mounts.hpp"
#include "platform/part_journal.hpp"
#include "support/paused_child.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using gui::Key;
using gui::Mods;

// --- the list key table ------------------------------------------------------

struct KeyCase {
    const char* what;
    // Key::Unknown marks a case that has typed text but no key press. The loop then adds no press
    // to the input and skips the check of whether the press was consumed.
    Key key;
    Mods mods;
    std::string text;
    // What the list looks like when the key arrives. The same key gives different results by it:
    // Right steps one row in icons, activates a folder in columns and is left alone in details.
    ListKeyFacts facts;
    // An empty value means the list makes nothing of the input. Whether the press then stays for
    // someone else is a separate question, answered by left_in_input.
    std::optional<ListKey> expected;
    bool left_in_input = false;  // the press is not consumed
};

// Builds the expected result for a key that stands for an item command. The other FilesCommand
// fields stay at zero or empty, as a key names no particular item or argument.
ListKey command(FilesCode code) {
    ListKey k;
    k.kind = ListKeyKind::Command;
    k.command = FilesCommand{code, 0, std::nullopt, 0};
    return k;
}
// What amount means depends on the kind: signed rows for Step (4 is one line down in a grid of
// four columns), signed pages for Page, a direction for CycleTab and a row for Jump. shift says
// that the move extends the selection.
ListKey plain(ListKeyKind kind, std::int64_t amount = 0, bool shift = false) {
    ListKey k;
    k.kind = kind;
    k.amount = amount;
    k.shift = shift;
    return k;
}
ListKey typed(std::string text) {
    ListKey k = plain(ListKeyKind::TypeText);
    k.text = std::move(text);
    return k;
}

// Runs the key table, one fresh input per row. Neighbouring rows pair a key with and without an
// extra modifier, such as Ctrl+Shift+C and Ctrl+C, so a match that ignores the extra Shift fails
// here.
TEST(FilesKeys, EachCombinationGivesItsListKey) {
    const Mods none{}, shift{.shift = true}, ctrl{.ctrl = true}, alt{.alt = true};
    const Mods ctrl_shift{.ctrl = true, .shift = true};
    const ListKeyFacts details{};
    const ListKeyFacts icons4{.icons = true, .icon_columns = 4};
    const ListKeyFacts columns_folder{.columns = true, .focused_is_folder = true};
    const ListKeyFacts columns_file{.columns = true};
    // With Quick Look open, Space and Escape must stay in the input, and Right steps to the next
    // row even in a view where it otherwise does nothing.
    const ListKeyFacts quick_look{.quick_look_open = true};
    const std::vector<KeyCase> cases = {
        {"Shift+Delete", Key::Delete, shift, "", details, command(FilesCode::DeletePermanently)},
        {"Delete", Key::Delete, none, "", details, command(FilesCode::DeleteToBin)},
        {"Ctrl+Shift+C", Key::C, ctrl_shift, "", details, command(FilesCode::CopyPaths)},
        {"Ctrl+C", Key::C, ctrl, "", details, command(FilesCode::Copy)},
        {"Ctrl+Insert", Key::Insert, ctrl, "", details, command(FilesCode::Copy)},
        {"Ctrl+X", Key::X, ctrl, "", details, command(FilesCode::Cut)},
        {"Ctrl+V", Key::V, ctrl, "", details, command(FilesCode::Paste)},
        {"Shift+Insert", Key::Insert, shift, "", details, command(FilesCode::Paste)},
        {"F2", Key::F2, none, "", details, command(FilesCode::Rename)},
        {"Alt+Enter", Key::Enter, alt, "", details, command(FilesCode::Properties)},
        {"Shift+F10", Key::F10, shift, "", details, command(FilesCode::ShowMoreOptions)},
        {"Ctrl+Shift+T", Key::T, ctrl_shift, "", details, plain(ListKeyKind::ReopenClosedTab)},
        {"Ctrl+T", Key::T, ctrl, "", details, plain(ListKeyKind::NewTab)},
        {"Ctrl+Tab", Key::Tab, ctrl, "", details, plain(ListKeyKind::CycleTab, 1)},
        {"Ctrl+Shift+Tab", Key::Tab, ctrl_shift, "", details, plain(ListKeyKind::CycleTab, -1)},
        {"Ctrl+Shift+Z", Key::Z, ctrl_shift, "", details, plain(ListKeyKind::Redo)},
        {"Ctrl+Z", Key::Z, ctrl, "", details, plain(ListKeyKind::Undo)},
        {"Backspace", Key::Backspace, none, "", details, plain(ListKeyKind::Up)},
        {"Enter", Key::Enter, none, "", details, plain(ListKeyKind::Activate)},
        {"Icons Down", Key::Down, none, "", icons4, plain(ListKeyKind::Step, 4)},
        {"Icons Shift+Up", Key::Up, shift, "", icons4, plain(ListKeyKind::Step, -4, true)},
        {"Icons Right", Key::Right, none, "", icons4, plain(ListKeyKind::Step, 1)},
        {"Details Right", Key::Right, none, "", details, std::nullopt, true},
        {"Columns Left", Key::Left, none, "", columns_folder, plain(ListKeyKind::Up)},
        {"Columns Right on a folder", Key::Right, none, "", columns_folder, plain(ListKeyKind::Activate)},
        {"Columns Right on a file", Key::Right, none, "", columns_file, std::nullopt, true},
        {"End", Key::End, shift, "", details, plain(ListKeyKind::Jump, kLastRow, true)},
        {"Page Up", Key::PageUp, none, "", details, plain(ListKeyKind::Page, -1)},
        {"Space", Key::Space, none, " ", details, command(FilesCode::QuickLook)},
        {"Space with Quick Look", Key::Space, none, " ", quick_look, std::nullopt, true},
        {"Escape with Quick Look", Key::Escape, none, "", quick_look, std::nullopt, true},
        {"Escape", Key::Escape, none, "", details, plain(ListKeyKind::SelectNone)},
        {"Right with Quick Look", Key::Right, none, "", quick_look, plain(ListKeyKind::Step, 1)},
        {"a typed", Key::Unknown, none, "a", details, typed("a")},
        {"a space typed alone", Key::Unknown, none, " ", details, std::nullopt},
        {"Alt+a typed", Key::Unknown, alt, "a", details, std::nullopt},
        {"Ctrl+Shift+Period", Key::Period, ctrl_shift, "", details, plain(ListKeyKind::ToggleHidden)},
    };
    for (const KeyCase& c : cases) {
        gui::FrameInput input;
        if (c.key != Key::Unknown) input.presses.push_back(gui::KeyPress{c.key, c.mods});
        input.text = c.text;
        input.mods = c.mods;
        // files_keys marks the press as consumed in the input itself, so the check of presses[0]
        // below has to come after this call.
        EXPECT_EQ(files_keys(input, c.facts), c.expected) << c.what;
        if (c.key != Key::Unknown) {
            EXPECT_EQ(!input.presses[0].consumed, c.left_in_input) << c.what;
        }
    }
}

// Puts three presses into one frame to show that page_keys can answer several of them at once,
// while F4 gives way to Ctrl+L.
TEST(FilesKeys, PageKeysAndTheRemoteKeys) {
    gui::FrameInput input;
    input.presses = {{Key::L, Mods{.ctrl = true}}, {Key::Backslash, Mods{.ctrl = true}}, {Key::F4, {}}};
    PageKeys keys = page_keys(input);
    EXPECT_TRUE(keys.path);
    EXPECT_TRUE(keys.split);
    EXPECT_FALSE(keys.dock);
    EXPECT_FALSE(input.presses[2].consumed);  // F4 only when neither Ctrl+L nor Alt+D

    gui::FrameInput f5;
    f5.presses = {{Key::F5, {}}};
    EXPECT_FALSE(remote_keys(f5, false));
    // The same F5 press gives no command when the second argument is false and the copy to the
    // other pane when it is true. The result is an optional, so it is dereferenced just in the
    // case that must have a value.
    EXPECT_EQ(remote_keys(f5, true)->code, FilesCode::CopyToOtherPane);
    EXPECT_TRUE(has_visible_char("a"));
    // The no-break space counts as invisible along with the plain space and the tab, so text made
    // of these three has nothing visible to show.
    EXPECT_FALSE(has_visible_char(" \t\u00a0"));
}

// --- a tab with a listing ------------------------------------------------------

void list(Tab& tab, const std::vector<FolderEntry>& entries) {
    // Gives a tab a listing without reading a disk: the entries and the end mark go into a channel
    // first, and the poll then takes them in on this thread. Tests can therefore name files that
    // don't exist.
    auto [tx, rx] = make_channel<ListingMsg>();
    tab.reader.emplace(std::move(rx), std::make_shared<std::atomic<bool>>(false));
    tx.send(ListingMsg::batch(entries));
    tx.send(ListingMsg::done());
    tab.reader->poll();
    // The order is written by hand as 0, 1, 2 and so on, with no sorting or filtering. Row numbers
    // in the tests are thus positions in the list of names they pass in.
    tab.order.clear();
    for (std::uint32_t i = 0; i < entries.size(); ++i) tab.order.push_back(i);
}

// Makes entries from bare names. A test that needs folders sets is_dir on the result before it
// passes the entries to list, which sends a copy of them.
std::vector<FolderEntry> names(std::initializer_list<const char*> list) {
    std::vector<FolderEntry> out;
    for (const char* n : list) out.push_back(FolderEntry{n, 1});
    return out;
}

// Covers the start of a Shift selection when no row has the focus yet. The first step lands on row
// 0 and sets no anchor; the second takes the focused row \"a\" as the anchor before it moves, so
// the range becomes \"a\" to \"b\".
TEST(FocusMoves, ShiftDownTwiceFromNoFocusSelectsTheFirstTwoRows) {
    Tab tab(Location::folder("/d"));
    list(tab, names({"a", "b", "c"}));
    move_focus_by(tab, 1, true);
    EXPECT_EQ(tab.selection, (std::set<std::string>{"a"}));
    EXPECT_FALSE(tab.anchor);
    move_focus_by(tab, 1, true);
    EXPECT_EQ(tab.selection, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(tab.anchor, "a");
    EXPECT_EQ(tab.focused_name, "b");
    // kLastRow stands for the end of a list of whatever length, here row 2. Without Shift the
    // earlier range is dropped, and one more step down has nowhere to go.
    move_focus_to(tab, kLastRow, false);
    move_focus_by(tab, 1, false);
    EXPECT_EQ(tab.focused_name, "c");  // clamped at the last row
    EXPECT_EQ(tab.selection, (std::set<std::string>{"c"}));

    Tab empty(Location::folder("/e"));
    // With no rows there is no last row to land on, so the jump must leave the focus unset and not
    // name or index an entry.
    list(empty, {});
    move_focus_to(empty, kLastRow, false);
    EXPECT_FALSE(empty.focused_name);
}

// The last argument of type_to_select is a time in seconds. The letters at 10.0 and 10.4 join into
// \"ab\", which finds \"ABle\" whatever the case; the one at 12.0 comes 1.6 seconds after the
// last, so the search starts again with \"b\".
TEST(FocusMoves, TypedLettersFindAPrefixWithinASecondAndStartAnewAfter) {
    FilesPanes files{FilesPrefs{}};
    files.panes.front().tabs.front().history.current = Location::folder("/d");
    list(files.tab(), names({"Alpha", "ABle", "beta", "Abacus"}));
    type_to_select(files, "a", 10.0);
    type_to_select(files, "b", 10.4);
    EXPECT_EQ(files.tab().focused_name, "ABle");
    type_to_select(files, "b", 12.0);
    EXPECT_EQ(files.tab().focused_name, "beta");
    EXPECT_EQ(files.type_select_text, "b");
    // Only 0.1 seconds have passed, so the text is continued and no longer fits a name. The focus
    // stays on the last match and isn't cleared.
    type_to_select(files, "z", 12.1);  // no name: nothing changes
    EXPECT_EQ(files.tab().focused_name, "beta");
}

class PaneRequestsOrder : public ::testing::Test {
protected:
    // Starts each test with a whole App whose current tab shows an empty temporary folder. Tests
    // that need rows put them in with list.
    void SetUp() override {
        app_ = App::create(AppStart{});
        app_->files.network_listing_started = true;
        app_->files.go_to(Location::folder(dir_.str()));
    }
    Tab& tab() { return app_->files.tab(); }
    // Declared before app_, and so destroyed after it: the folder is still there while the app
    // that shows it is taken down.
    testing::TempFolder dir_;
    std::unique_ptr<App> app_;
};

// Relies on a new pane being sorted by name. Asking for Name again therefore flips the direction,
// while Size is a change of column, which also clears the reversal left by the first request.
TEST_F(PaneRequestsOrder, TheSameHeadingReversesAndAnotherSortsAscending) {
    PaneRequests r;
    r.sort_by = FSort::Name;
    apply_pane_output(*app_, r);
    EXPECT_TRUE(app_->files.pane().reversed);
    r.sort_by = FSort::Size;
    apply_pane_output(*app_, r);
    EXPECT_EQ(app_->files.pane().sort, FSort::Size);
    EXPECT_FALSE(app_->files.pane().reversed);
}

TEST_F(PaneRequestsOrder, CtrlClickOnASelectedRowDeselectsAndFocusesIt) {
    list(tab(), names({"a", "b", "c"}));
    tab().selection = {"a", "b"};
    PaneRequests r;
    // The fields are the row, then Shift, then Ctrl. Row 1 is \"b\", which is already selected, so
    // Ctrl takes it out; it still becomes the focus and the anchor for the next range.
    r.click = RowClick{1, false, true};
    apply_pane_output(*app_, r);
    EXPECT_EQ(tab().selection, (std::set<std::string>{"a"}));
    EXPECT_EQ(tab().focused_name, "b");
    EXPECT_EQ(tab().anchor, "b");
    PaneRequests range;
    // A Shift click on row 2 selects from the anchor \"b\" to \"c\". It replaces the selection and
    // doesn't add to it, which is why \"a\" is gone afterwards.
    range.click = RowClick{2, true, false};
    apply_pane_output(*app_, range);
    EXPECT_EQ(tab().selection, (std::set<std::string>{"b", "c"}));
    EXPECT_EQ(tab().anchor, "b");
}

TEST_F(PaneRequestsOrder, CancelOnASlowEmptyReadWithNoHistoryGoesToTheParent) {
    // Removes the places a cancelled read could go back to, which leaves the parent folder as the
    // way out.
    app_->files.tab().history.back.clear();
    // The sending end is kept until the test ends and sends nothing. The read is thus still under
    // way with no entries, the state in which a click on the background cancels it.
    auto [tx, rx] = make_channel<ListingMsg>();
    tab().reader.emplace(std::move(rx), std::make_shared<std::atomic<bool>>(false));
    PaneRequests r;
    r.background_click = true;
    apply_pane_output(*app_, r);
    EXPECT_EQ(tab().place(), Location::folder(dir_.path().parent_path().string()));
    // Going to the parent is an ordinary move: the folder just left is put on the back list, so
    // the user can return to it.
    EXPECT_EQ(tab().history.back.back(), Location::folder(dir_.str()));
}

// The current tab is kept as an index, so swapping tabs has to change the index as well. The tab
// showing \"/b\" moves from 2 to 0 and must still be the one in view.
TEST_F(PaneRequestsOrder, SwappedTabsKeepTheCurrentOne) {
    app_->files.open_in_new_tab(Location::folder("/a"));
    app_->files.open_in_new_tab(Location::folder("/b"));
    ASSERT_EQ(app_->files.pane().current, 2u);
    PaneRequests r;
    r.swap_tabs = std::pair{std::size_t{0}, std::size_t{2}};
    apply_pane_output(*app_, r);
    EXPECT_EQ(app_->files.pane().current, 0u);
    EXPECT_EQ(app_->files.tab().place(), Location::folder("/b"));
}

// Reload is given full paths, while a tab's selection holds bare names. A path outside the shown
// folder is ignored, and if none is left the old selection stays.
TEST_F(PaneRequestsOrder, ReloadSelectsOnlyPathsInTheShownFolder) {
    list(tab(), names({"a", "b"}));
    tab().selection = {"a"};
    reload_all_tabs(*app_, {"/elsewhere/x"}, false);
    EXPECT_EQ(tab().selection, (std::set<std::string>{"a"}));
    // \"new\" isn't in the listing the tab holds now, so it can't take the focus yet. Its name is
    // selected and kept as the pending focus, and the last argument asks for a rename once the
    // focus gets there.
    reload_all_tabs(*app_, {dir_.str() + "/b", dir_.str() + "/new"}, true);
    EXPECT_EQ(tab().selection, (std::set<std::string>{"b", "new"}));
    EXPECT_EQ(tab().pending_focus, "new");
    EXPECT_TRUE(tab().rename_after_focus);
}

// --- the item commands -------------------------------------------------------

class FilesCommands : public PaneRequestsOrder {
protected:
    void SetUp() override {
        PaneRequestsOrder::SetUp();
        // The handler is shared by the whole process and the replacement captures this fixture, so
        // the old one is kept here and put back in TearDown. Left in place, the replacement would
        // outlive the object it points to.
        saved_ = desktop_handler();
        desktop_handler() = [this](FilesEnv&, std::vector<std::string> items, DesktopAction action) {
            // Records one pair per item, not per call, so the size of handed_ counts items.
            // Nothing is started on the desktop during these tests.
            for (auto& i : items) handed_.push_back({i, action});
        };
    }
    void TearDown() override { desktop_handler() = saved_; }
    std::string at(const std::string& name) const { return dir_.str() + "/" + name; }
    // Runs a command the way a key would give it, with the extra fields at zero or empty. The
    // items are full paths or addresses of files on a server.
    void run(FilesCode code, std::vector<std::string> items) {
        run_files_command(*app_, FilesCommand{code, 0, std::nullopt, 0}, std::move(items));
    }
    // Turns a missing status into an empty text, so a comparison fails with a readable difference
    // and doesn't dereference an empty optional.
    std::string status() const { return app_->ops.status ? app_->ops.status->text : ""; }
    DesktopHandler saved_;
    std::vector<std::pair<std::string, DesktopAction>> handed_;
};

// One tab can show one folder, so of \"f1\" and \"f2\" just the first is shown. The two files go
// to the desktop handler in the order they were given.
TEST_F(FilesCommands, OpenShowsTheFirstFolderAndOpensTheFiles) {
    std::vector<FolderEntry> entries = names({"f1", "f2", "a.txt", "b.txt"});
    // None of these names exists on the disk, so the listing is the one place that says which are
    // folders. The flags must be set before list copies the entries.
    entries[0].is_dir = entries[1].is_dir = true;
    list(tab(), entries);
    run(FilesCode::Open, {at("f1"), at("a.txt"), at("f2"), at("b.txt")});
    EXPECT_EQ(tab().place(), Location::folder(at("f1")));
    ASSERT_EQ(handed_.size(), 2u);
    EXPECT_EQ(handed_[0].first, at("a.txt"));
    EXPECT_EQ(handed_[1].first, at("b.txt"));
}

TEST_F(FilesCommands, ChangesInsideArchivesAreRefusedButTheArchiveFileItselfMayBeCut) {
    const std::string refusal =
        "That's inside an archive, which Quillaton only reads. Copy or extract the items to a folder to change them.";
    // The archive has to be a real one: a name ending in .zip is not enough to be treated as an
    // archive, as the test of a folder with such a name shows.
    testing::write_archive(at("a.zip"), testing::Format::Zip, {testing::file("inner/f.txt", "f")});
    // Serves two checks. Without something on the clipboard, Paste would stop earlier with
    // \"Nothing to paste\"; and when a Cut is refused, the old item must still be here.
    app_->item_commands.clipboard = ItemClipboard{{"/tmp/x"}, false};
    // As a place to paste into, the archive file counts as its own inside. As an item to cut it is
    // a plain file in its folder, which is why the Cut of the same path further down is accepted.
    run(FilesCode::Paste, {at("a.zip")});
    EXPECT_EQ(status(), refusal);
    // Cleared between the commands, because the same text is expected again and one left from the
    // command before would pass the check.
    app_->ops.status.reset();
    run(FilesCode::Paste, {at("a.zip/inner")});
    EXPECT_EQ(status(), refusal);
    app_->ops.status.reset();
    run(FilesCode::Cut, {at("a.zip/inner/f.txt")});
    EXPECT_EQ(status(), refusal);
    EXPECT_EQ(app_->item_commands.clipboard.items, (std::vector<std::string>{"/tmp/x"}));
    run(FilesCode::Cut, {at("a.zip")});
    EXPECT_EQ(app_->item_commands.clipboard.items, (std::vector<std::string>{at("a.zip")}));
    EXPECT_TRUE(app_->item_commands.clipboard.cut);
    // Copying out of an archive changes nothing in it and is allowed. It also has to clear the cut
    // mark set by the Cut before it, or the next paste would count as a move.
    run(FilesCode::Copy, {at("a.zip/inner/f.txt")});
    EXPECT_FALSE(app_->item_commands.clipboard.cut);
}

// A real folder named like an archive is an ordinary folder: what lies in
// it is cut, renamed and deleted.
TEST_F(FilesCommands, AFolderNamedLikeAnArchiveTakesChanges) {
    const std::string refusal =
        "That's inside an archive, which Quillaton only reads. Copy or extract the items to a folder to change them.";
    std::filesystem::create_directories(at("work.zip"));
    std::ofstream(at("work.zip/notes.txt")) << "n";
    for (FilesCode code : {FilesCode::Cut, FilesCode::Rename, FilesCode::DeleteToBin, FilesCode::DeletePermanently}) {
        SCOPED_TRACE(static_cast<int>(code));
        app_->ops.status.reset();
        run(code, {at("work.zip/notes.txt")});
        // Rules out the archive refusal and nothing more. Another message is accepted, since a
        // command in this loop can find the operation of the one before still running.
        EXPECT_NE(status(), refusal);
    }
    // Cut is the first command in the loop. The rename and the two deletions after it must leave
    // the clipboard as it was.
    EXPECT_EQ(app_->item_commands.clipboard.items, (std::vector<std::string>{at("work.zip/notes.txt")}));
    EXPECT_TRUE(app_->item_commands.clipboard.cut);
}

// The refusal depends on both the command and the kind of server: the one for an SFTP item points
// to the SSH terminal, the one for an FTP folder can't. The last case is the reverse, an SSH
// terminal asked for on a local file.
TEST_F(FilesCommands, SystemCommandsOnServerItemsSayWhy) {
    run(FilesCode::ShowInExplorer, {"sftp://u@h/srv/a.txt"});
    EXPECT_EQ(status(), "That's on a server. Use Open SSH Terminal Here (Ctrl+Alt+T) for a terminal there.");
    EXPECT_TRUE(app_->ops.status->error);
    run(FilesCode::OpenTerminal, {"ftp://h/pub"});
    EXPECT_EQ(status(), "That's on a server, so the file manager and the system's commands don't apply.");
    run(FilesCode::OpenSshTerminal, {at("a.txt")});
    EXPECT_EQ(status(), "An SSH terminal opens on a folder on an SFTP server.");
    // The refusals come before the desktop handler is reached, so none of the three items was
    // passed to it.
    EXPECT_TRUE(handed_.empty());
}

TEST_F(FilesCommands, PasteWithNothingCopiedAndMovesWithoutASecondPane) {
    run(FilesCode::Paste, {dir_.str()});
    EXPECT_EQ(status(), "Nothing to paste: copy or cut something first.");
    // An empty clipboard is a hint to the user and not a failure, so the status is shown without
    // the error mark.
    EXPECT_FALSE(app_->ops.status->error);
    run(FilesCode::MoveToOtherPane, {at("a.txt")});
    EXPECT_EQ(status(), "Open a second pane first (View > Side by Side), with a folder in it.");
    EXPECT_FALSE(app_->ops.running);
}

// Starts from one pane, so the command first has to make the second. The new pane takes the folder
// while the focus stays on index 0, where the user was typing.
TEST_F(FilesCommands, OpenInOtherPaneSplitsAndKeepsTheKeyboardHere) {
    run(FilesCode::OpenInOtherPane, {"/usr"});
    ASSERT_EQ(app_->files.panes.size(), 2u);
    EXPECT_EQ(app_->files.focused, 0u);
    EXPECT_EQ(app_->files.panes[1].tab().place(), Location::folder("/usr"));
}

TEST_F(FilesCommands, CopyPathsAndNamesGoToTheClipboardText) {
    run(FilesCode::CopyPaths, {at("a"), at("b")});
    EXPECT_EQ(app_->item_commands.pending_clipboard, at("a") + "\n" + at("b"));
    // \"/\" has no last part to use as a name, so it is left out. It leaves no empty line or
    // trailing line break behind \"a\" either.
    run(FilesCode::CopyNames, {at("a"), "/"});
    EXPECT_EQ(app_->item_commands.pending_clipboard, "a");
}

// Decides between showing a place in the pane and opening it as a file. A local archive is shown
// as a folder; one on a server is not, nor is an archive that lies inside another archive.
TEST_F(FilesCommands, AnArchiveOnAServerOpensLikeAnyServerFile) {
    testing::write_archive(at("a.zip"), testing::Format::Zip, {testing::file("b.zip", "b")});
    std::filesystem::create_directories(at("work.zip"));
    std::vector<FolderEntry> entries = names({"a.zip", "work.zip"});
    entries[1].is_dir = true;
    list(tab(), entries);
    EXPECT_FALSE(opens_as_folder(*app_, "sftp://u@h/srv/a.zip"));
    EXPECT_TRUE(opens_as_folder(*app_, at("a.zip")));
    EXPECT_FALSE(opens_as_folder(*app_, at("a.zip/b.zip")));
    EXPECT_TRUE(opens_as_folder(*app_, at("work.zip")));  // a folder named like an archive
    EXPECT_TRUE(opens_as_folder(*app_, "/"));
}

TEST(TagsInCommon, LetterCaseCountsAndAnItemWithoutAMarkLeavesNone) {
    using Tags = std::optional<std::vector<std::string>>;
    // \"Red\" and \"red\" differ, so \"blue\" is the one tag both items have.
    EXPECT_EQ(tags_in_common({Tags{{"Red", "blue"}}, Tags{{"red", "blue"}}}), (std::vector<std::string>{"blue"}));
    // An empty optional is an item without any tags recorded. It shares nothing with the others,
    // so the result is empty and the item isn't skipped.
    EXPECT_TRUE(tags_in_common({Tags{{"a"}}, std::nullopt}).empty());
    EXPECT_EQ(tags_in_common({Tags{{"x", "y"}}}), (std::vector<std::string>{"x", "y"}));
}

// --- the breadcrumb and the pane bar -----------------------------------------

TEST(Breadcrumb, PartsOfLocalServerAndComputerPlaces) {
    // Reduces the parts to their labels, so the local cases can be compared as one list. The
    // server case below also looks at the places behind the labels.
    auto labels = [](const Location& place) {
        std::vector<std::string> out;
        for (const auto& p : breadcrumb(place)) out.push_back(p.label);
        return out;
    };
    EXPECT_EQ(labels(Location::computer()), (std::vector<std::string>{"🖳 This PC"}));
    EXPECT_EQ(labels(Location::folder("/")), (std::vector<std::string>{"🖳 This PC", "🖴 /"}));
    EXPECT_EQ(labels(Location::folder("/home/../srv")), (std::vector<std::string>{"🖳 This PC", "🖴 /", "home", "srv"}));
    // The port is left out of the label but must stay in the place, or a click on the part would
    // go to another address. The four parts are the computer, the server, \"srv\" and \"a\".
    auto server = breadcrumb(Location::folder("sftp://u@h:2222/srv/a"));
    ASSERT_EQ(server.size(), 4u);
    EXPECT_EQ(server[1].label, "🌐 u@h");
    EXPECT_EQ(server[3].label, "a");
    EXPECT_EQ(server[3].place, Location::folder("sftp://u@h:2222/srv/a"));
    EXPECT_EQ(breadcrumb(Location::folder("sftp://u@h:2222/")).size(), 2u);
    // The first part leads to the Computer view, which is no folder, so it carries no place. Code
    // that follows a part has to handle the empty value.
    EXPECT_FALSE(breadcrumb(Location::folder("/x")).front().place);
}

TEST(Breadcrumb, ANarrowBarDropsPartsFromTheLeftButNeverTheLast) {
    EXPECT_EQ(first_shown_part({50, 50, 50}, 400), 0u);
    // Three parts of 50 would fill 150 exactly, yet the first is dropped: the bar needs some room
    // beyond the widths of the parts. The result is the index of the first part still drawn.
    EXPECT_EQ(first_shown_part({50, 50, 50}, 150), 1u);
    // The last part alone is wider than the bar, but it names the current folder and is kept even
    // when it doesn't fit.
    EXPECT_EQ(first_shown_part({50, 50, 300}, 100), 2u);
    // As the bar narrows, its fields get a width of exactly zero and never a negative one: the
    // path at 200, the filter at 100. At 600 the filter has 142.
    const PaneBarWidths narrow = pane_bar_widths(200, false);
    EXPECT_EQ(narrow.path, 0.0f);
    EXPECT_EQ(pane_bar_widths(600, false).filter, 150.0f - 8.0f);
    EXPECT_EQ(pane_bar_widths(100, false).filter, 0.0f);
}

// The label is the last part of the path. At a root there is no such part, so a server falls back
// to its user and host, or to the host alone when no user is given, and the local root to \"/\".
TEST(TabLabels, ServerRootsDrivesAndFolders) {
    EXPECT_EQ(tab_label(Location::computer()), "This PC");
    EXPECT_EQ(tab_label(Location::folder("sftp://u@h/")), "u@h");
    EXPECT_EQ(tab_label(Location::folder("ftp://h/")), "h");
    EXPECT_EQ(tab_label(Location::folder("/")), "/");
    EXPECT_EQ(tab_label(Location::folder("/a/b")), "b");
}

// --- address commands ----------------------------------------------------------

TEST_F(PaneRequestsOrder, AddressCommandsOutsideTheListDoNothing) {
    // Numbers without a command are ignored. The checks after them cover both ways something could
    // have happened: an operation under way or an item made in the folder.
    run_address_command(*app_, 14);
    run_address_command(*app_, 999);
    EXPECT_FALSE(app_->ops.running);
    EXPECT_TRUE(fs::is_empty(dir_.path()));
    // Set to another view first, so that the change to icons can be seen whatever view a new pane
    // starts with.
    app_->files.pane().view = FView::Columns;
    run_address_command(*app_, 4);
    EXPECT_EQ(app_->files.pane().view, FView::Icons);
    run_address_command(*app_, 3);  // one pane: nothing
    EXPECT_EQ(app_->files.panes.size(), 1u);
    // The Computer view has no folder for a command to work in, so the same call that is meant for
    // a folder must start nothing here.
    app_->files.go_to(Location::computer());
    run_address_command(*app_, 0);
    EXPECT_FALSE(app_->ops.running);
}

// --- the New menu ----------------------------------------------------------------

TEST(NewMenu, BuiltInKindsHoldExactlyTheirBytes) {
    EXPECT_EQ(DOCUMENT_KINDS[0].contents, "");
    EXPECT_EQ(DOCUMENT_KINDS[1].contents, "# Title\n\n");
    EXPECT_EQ(DOCUMENT_KINDS[2].contents, "{\n}\n");
    EXPECT_EQ(DOCUMENT_KINDS[3].contents, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n</root>\n");
    EXPECT_EQ(DOCUMENT_KINDS[4].contents, "name,value\n");
    EXPECT_EQ(SCRIPT_KINDS[0].contents, "#Requires -Version 5.1\nSet-StrictMode -Version Latest\n\n");
    EXPECT_EQ(SCRIPT_KINDS[1].label, "Shell Script");
    EXPECT_EQ(SCRIPT_KINDS[1].contents, "#!/bin/sh\n\n");
    EXPECT_EQ(SCRIPT_KINDS[2].contents,
              "#!/usr/bin/env python3\n\n\ndef main():\n    pass\n\n\nif __name__ == \"__main__\":\n    main()\n");
    // The spans give the two tables one type, so one loop can take both whatever their lengths. It
    // holds the kinds to plain line feeds, including those not compared by hand above.
    for (const auto& kinds : {std::span<const NewKind>(DOCUMENT_KINDS), std::span<const NewKind>(SCRIPT_KINDS)})
        for (const NewKind& kind : kinds)
            EXPECT_EQ(kind.contents.find('\r'), std::string_view::npos) << kind.label;
    // The hover text is the file name, a blank line and the contents without their trailing line
    // breaks: \"# Title\\n\\n\" is shown as \"# Title\". An empty kind says so, as there would be
    // nothing to show.
    EXPECT_EQ(kind_hover_text(DOCUMENT_KINDS[1]), "README.md:\n\n# Title");
    EXPECT_EQ(kind_hover_text(DOCUMENT_KINDS[0]), "New Text Document.txt (empty)");
    NewItemKind made = new_item_kind(NewChoice{NewChoice::What::Kind, &SCRIPT_KINDS[1], {}});
    EXPECT_EQ(made.kind, NewItemKind::Kind::BuiltIn);
    EXPECT_EQ(made.file_name, "script.sh");
    EXPECT_EQ(made.contents, "#!/bin/sh\n\n");
    EXPECT_TRUE(made.executable);
    // The executable mark belongs to the kind and isn't worked out from the contents: this script
    // also starts with a \"#!\" line and doesn't get it.
    EXPECT_FALSE(new_item_kind(NewChoice{NewChoice::What::Kind, &SCRIPT_KINDS[2], {}}).executable);
}

// --- extraction ------------------------------------------------------------------

class Extraction : public ::testing::Test {
protected:
    // Prepares a job whose report arrives in rx_. A second call replaces that receiver, so a test
    // runs one job at a time. Without a target, each archive is extracted into a new folder beside
    // it.
    ExtractJob job(std::vector<std::string> archives, std::optional<std::string> target = std::nullopt) {
        auto [tx, rx] = make_channel<FileOpReport>();
        rx_.emplace(std::move(rx));
        ExtractJob j;
        j.sender = std::move(tx);
        j.archives = std::move(archives);
        j.target = std::move(target);
        j.shown_folder = dir_.str();
        // Shared with the test, which can pause or stop the job through it while extract_job runs.
        // A test that needs a fresh state replaces control_ before it calls job.
        j.control = control_;
        j.undo_steps = std::make_shared<OpSteps>();
        // Kept before the job is moved away, so the undo steps can still be read after the job has
        // ended and is gone.
        steps_ = j.undo_steps;
        return j;
    }
    // Runs the job on this thread, so its report is already in the channel when extract_job
    // returns and try_recv doesn't need to wait. If there is none, the test fails and gets an
    // empty report to go on with.
    FileOpReport run(ExtractJob j) {
        extract_job(std::move(j));
        auto report = rx_->try_recv();
        EXPECT_TRUE(report);
        return report ? std::move(*report) : FileOpReport{};
    }
    std::string at(const std::string& name) const { return (dir_.path() / name).string(); }
    testing::TempFolder dir_;
    std::shared_ptr<TransferControl> control_ = std::make_shared<TransferControl>();
    std::shared_ptr<OpSteps> steps_;
    std::optional<Receiver<FileOpReport>> rx_;
};

// The folder is named after the archive without its ending, and \".tar.gz\" counts as one ending.
// \"name\" is taken, so the contents go to \"name 2\" and the existing folder stays empty.
TEST_F(Extraction, BesideAnExistingNameTheFolderGetsTheNextNumber) {
    testing::write_archive(at("name.zip"), testing::Format::Zip, {testing::file("in.txt", "1")});
    testing::write_archive(at("x.tar.gz"), testing::Format::TarGz, {testing::file("t.txt", "2")});
    fs::create_directory(at("name"));
    FileOpReport report = run(job({at("name.zip"), at("x.tar.gz")}));
    EXPECT_EQ(testing::read_text(at("name 2/in.txt")), "1");
    EXPECT_EQ(testing::read_text(at("x/t.txt")), "2");
    EXPECT_TRUE(fs::is_empty(at("name")));
    EXPECT_EQ(report.status, "Extracted 2 archives");
    EXPECT_EQ(report.changed_items, (std::vector<std::string>{at("name 2"), at("x")}));
    // One undo step is recorded per folder made, in the order of the archives. Undo works on the
    // whole folder and not on the files in it.
    EXPECT_EQ(steps_->take(), (std::vector<UndoStep>{UndoEntry::made(at("name 2")), UndoEntry::made(at("x"))}));
}

TEST_F(Extraction, ADamagedArchiveGivesOnlyItsLineAndNoFolder) {
    testing::write_archive(at("a.zip"), testing::Format::Zip, {testing::file("a.txt", "a")});
    testing::write_archive(at("c.7z"), testing::Format::SevenZip, {testing::file("c.txt", "c")});
    std::string noise(100000, 'n');
    // Fills the text with bytes that hardly repeat. 100000 equal letters would shrink to very
    // little; this way b.txt's data makes up most of the archive, and cutting the file in half
    // falls inside that data.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    testing::write_archive(at("b.tar.gz"), testing::Format::TarGz, {testing::file("b.txt", noise)});
    testing::truncate_file(at("b.tar.gz"), fs::file_size(at("b.tar.gz")) / 2);
    fs::create_directory(at("out"));
    // With a target, each archive still gets a folder of its own below it. The damaged one stands
    // in the middle, to show that the job goes on to the next archive after a failure.
    FileOpReport report = run(job({at("a.zip"), at("b.tar.gz"), at("c.7z")}, at("out")));
    EXPECT_TRUE(fs::exists(at("out/a/a.txt")));
    EXPECT_TRUE(fs::exists(at("out/c/c.txt")));
    EXPECT_FALSE(fs::exists(at("out/b")));
    ASSERT_TRUE(report.error);
    EXPECT_TRUE(report.error->starts_with("Couldn't extract " + at("b.tar.gz") + ": ")) << *report.error;
    // The search starts after the first character and so skips the opening words already checked.
    // Finding them again would mean a second archive was reported.
    EXPECT_EQ(report.error->find("Couldn't extract", 1), std::string::npos);
    // A job with a failure reports through error alone, even though two of its three archives
    // arrived.
    EXPECT_FALSE(report.status);
}

TEST_F(Extraction, AStopDuringTheSecondKeepsTheFirstAndRemovesTheSecond) {
    // The first archive holds only folders, so it is done before the paused
    // gate is met; the second waits there until the stop.
    testing::write_archive(at("first.tar"), testing::Format::Tar, {testing::folder("docs"), testing::folder("docs/sub")});
    testing::write_archive(at("second.zip"), testing::Format::Zip, {testing::file("big.bin", std::string(1 << 20, 'b'))});
    testing::write_archive(at("third.zip"), testing::Format::Zip, {testing::file("t.txt", "t")});
    control_->paused = true;
    // job() runs in the capture, on this thread, so rx_ is set before the worker starts. The
    // lambda is mutable because the captured job is moved out of it.
    std::thread worker([this, j = job({at("first.tar"), at("second.zip"), at("third.zip")})]() mutable {
        extract_job(std::move(j));
    });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Waits for the exact state to stop in: one archive counted as done and the folder of the
    // second already made. The deadline ends the wait if that never comes, and the checks below
    // then fail without a hang.
    while (!(control_->items_done.load() == 1 && fs::exists(at("second"))) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    // paused is still set here. The stop has to get the worker out of its pause, or the join would
    // wait for ever.
    control_->stopped = true;
    worker.join();
    auto report = rx_->try_recv();
    ASSERT_TRUE(report);
    EXPECT_TRUE(fs::is_directory(at("first/docs/sub")));
    EXPECT_FALSE(fs::exists(at("second")));
    EXPECT_FALSE(fs::exists(at("third")));
    // A stop is not a failure. The status names the folder that was finished, in the form used for
    // a single archive, and the error stays empty.
    EXPECT_EQ(report->status, "Extracted to " + at("first"));
    EXPECT_FALSE(report->error);
}

// 64 MiB of zeros in a small tar.bz2: a stop during the size pass (which
// has to decompress to reach the next header) or during the writing ends
// the job within a step or two of data, with no folder left.
TEST_F(Extraction, AStopDuringTheSizePassOrTheWritingOfABombEndsWithinAStep) {
    testing::write_archive(at("bomb.tar.bz2"), testing::Format::TarBz2,
                           {testing::zeros("zeros.bin", 64u << 20), testing::file("after.txt", "after")});
    for (bool while_writing : {false, true}) {
        SCOPED_TRACE(while_writing ? "writing" : "size pass");
        // A stop is never taken back, so the second pass needs a new control. With the old one it
        // would be over before its first step.
        control_ = std::make_shared<TransferControl>();
        std::uint64_t most = 0;
        // Asks for the stop at the first step and keeps the largest amount seen. Steps that still
        // come after the stop raise that amount, so it shows how far the job ran on.
        auto stop_here = [&](std::uint64_t bytes) {
            control_->stopped = true;
            most = std::max(most, bytes);
        };
        if (while_writing)
            set_archive_test_hooks({.after_step = [&](const std::string&, std::uint64_t written) { stop_here(written); }});
        else
            set_archive_test_hooks({.after_passing = stop_here});
        FileOpReport report = run(job({at("bomb.tar.bz2")}));
        // The hooks are shared by the process and hold references to variables of this pass, so
        // they must be taken out before those go away.
        set_archive_test_hooks({});
        // The lower bound shows that the hook was reached with data in hand, so the stop wasn't
        // made before any work. The upper bound allows 3 MiB of the 64 that a full run would go
        // through.
        EXPECT_GE(most, 1u << 20);
        EXPECT_LE(most, 3u << 20);
        EXPECT_LE(control_->bytes_done.load(), 3u << 20);
        EXPECT_FALSE(fs::exists(at("bomb")));
        EXPECT_FALSE(report.error);
        // If a check above failed and left a folder, the next pass would extract to \"bomb 2\" and
        // its own check of \"bomb\" would mislead.
        fs::remove_all(at("bomb"));
    }
}

// An extraction that fails or is stopped after another program saved a
// file in the folder it was making: what the extraction made goes, item by
// item; the other program's file stays, and a failure says so.
TEST_F(Extraction, AFailureOrStopKeepsWhatAnotherProgramSavedInTheFolder) {
    QUILL_NEED_MOUNTS();
    // The size is chosen for the 1 MiB disk below. a.bin and the other program's report.txt take
    // 800 KiB together, so z.bin would bring it to 1200 KiB and fails. In the stopped case the
    // report is just a few bytes and space plays no part.
    const std::string big(400 << 10, 'b');
    for (const bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped" : "the disk filled");
        control_ = std::make_shared<TransferControl>();
        const fs::path place = dir_.path() / (stop ? "stop" : "full");
        fs::create_directories(place);
        const std::string archive = (place / "pack.zip").string();
        testing::write_archive(archive, testing::Format::Zip,
                               {testing::file("sub/f1", "1"), testing::file("a.bin", big), testing::file("z.bin", big)});
        auto small = testing::ScopedMount::tmpfs(place / "small", 1 << 20);
        ASSERT_TRUE(small);
        const fs::path out = place / "small/pack";
        // The other program saves as the first big file is about to take its name.
        bool saved = false;
        set_archive_test_hooks({.before_naming = [&](const std::string& destination) {
            // Saves once, and not at sub/f1, which comes first. By then the extraction has already
            // finished a file and a folder of its own, and these have to be removed again around
            // the foreign file.
            if (saved || !destination.ends_with(".bin")) return;
            testing::put_file(out / "report.txt", stop ? "report" : big);
            saved = true;
            if (stop) control_->stopped = true;
        }});
        FileOpReport report = run(job({archive}, (place / "small").string()));
        set_archive_test_hooks({});
        ASSERT_TRUE(saved);
        std::vector<std::string> left;
        // Lets the walk give an empty list when the folder is gone, where the plain iterator would
        // throw and end the test without a useful message.
        std::error_code none;
        for (const auto& entry : fs::recursive_directory_iterator(out, none)) left.push_back(fs::relative(entry.path(), out));
        // The walk lists folders too, so this also shows that \"sub\" was removed and not just the
        // file in it.
        EXPECT_EQ(left, std::vector<std::string>{"report.txt"});
        EXPECT_EQ(testing::read_text(out / "report.txt"), stop ? "report" : big);
        EXPECT_FALSE(report.status);
        if (stop) {
            EXPECT_FALSE(report.error);
            // The checks below are about the failure text. A stop reports neither a status nor an
            // error here, since no archive was finished.
            continue;
        }
        ASSERT_TRUE(report.error);
        EXPECT_TRUE(report.error->starts_with("Couldn't extract " + archive + ": ")) << *report.error;
        EXPECT_NE(report.error->find("No space left on device"), std::string::npos) << *report.error;
        EXPECT_TRUE(report.error->ends_with("; 1 new item stayed in " + out.string())) << *report.error;
    }
}

TEST_F(Extraction, MembersThatWouldLeaveTheFolderAreNotWrittenOutside) {
    fs::create_directory(at("outside"));
    testing::write_archive(at("evil.tar"), testing::Format::Tar,
                           {testing::file("../evil.txt", "x"), testing::link("ln", at("outside")),
                            testing::file("ln/through.txt", "z")});
    FileOpReport report = run(job({at("evil.tar")}));
    // The two counts cover the link and the name with \"..\" in it. ln/through.txt is in neither:
    // it isn't reported as left out, and the check below shows it didn't reach the link's target.
    EXPECT_EQ(report.status, "Extracted to " + at("evil") +
                                 "; 1 symbolic link was not extracted; 1 entry with an unsafe name was not extracted");
    EXPECT_TRUE(fs::is_empty(at("outside")));
    EXPECT_FALSE(fs::exists(at("evil.txt")));
}

// What an extraction leaves out (links, special files, unsafe names) is
// counted and said after "Extracted to …", in the copy's form; an
// extraction that also failed says it after its error.
TEST_F(Extraction, EntriesLeftOutAreCountedAndSaid) {
    using testing::file;
    const struct Case {
        const char* what;
        std::vector<testing::Member> members;
        const char* said;  // after the done text
    } cases[] = {
        {"nothing left out", {file("a.txt", "a")}, ""},
        {"one of each",
         {file("a.txt", "a"), testing::link("ln", "a.txt"), testing::hard_link("hard", "a.txt"), testing::fifo("pipe"),
          file("../up.txt", "u")},
         "; 1 symbolic link was not extracted; 1 hard link was not extracted; 1 special file was not extracted; "
         "1 entry with an unsafe name was not extracted"},
        {"two links and two unsafe names",
         {file("a.txt", "a"), testing::link("l1", "a.txt"), testing::link("l2", "/etc"), file("../x", "x"),
          file("in/../../y", "y")},
         "; 2 symbolic links were not extracted; 2 entries with unsafe names were not extracted"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder per case keeps the name \"pack\" free, so the extraction never has to number it
        // and the expected status can be written out in full.
        const fs::path place = dir_.path() / fmt::format("left {}", ++n);
        fs::create_directories(place);
        const std::string archive = (place / "pack.tar").string();
        testing::write_archive(archive, testing::Format::Tar, c.members);
        FileOpReport report = run(job({archive}));
        // The error is dereferenced just when this check fails, which is when there is one to
        // print.
        EXPECT_FALSE(report.error) << *report.error;
        EXPECT_EQ(report.status, "Extracted to " + (place / "pack").string() + c.said);
        EXPECT_EQ(testing::read_text(place / "pack/a.txt"), "a");
    }
    // Beside an archive that fails, the count follows the error.
    const fs::path place = dir_.path() / "with a failure";
    fs::create_directories(place);
    testing::write_archive(place / "good.tar", testing::Format::Tar, {file("a.txt", "a"), testing::link("ln", "a.txt")});
    testing::write_archive(place / "bad.zip", testing::Format::Zip, {file("b.txt", std::string(100000, 'b'))});
    // A zip keeps its directory at the end of the file, so cutting it to 100 bytes takes that away
    // along with most of the contents.
    testing::truncate_file(place / "bad.zip", 100);
    FileOpReport report = run(job({(place / "good.tar").string(), (place / "bad.zip").string()}));
    ASSERT_TRUE(report.error);
    EXPECT_TRUE(report.error->starts_with("Couldn't extract " + (place / "bad.zip").string() + ": ")) << *report.error;
    // The link left out belongs to good.tar, while the error names bad.zip. The count is for the
    // whole job and comes once, after the errors.
    EXPECT_TRUE(report.error->ends_with("; 1 symbolic link was not extracted")) << *report.error;
}

// Names in Extract Here: a colon is an ordinary character of a name here,
// a name taken by another entry (a file and a folder of one name) is
// reported for that entry alone while the rest arrives, and of a name held
// twice the later file wins.
TEST_F(Extraction, ColonNamesArriveAndAClashLeavesOutOnlyItsEntry) {
    using testing::file;
    const struct Case {
        const char* what;
        std::vector<testing::Member> members;
        std::map<std::string, std::string> files;                   // every file that arrives, with its bytes
        std::vector<std::pair<std::string, std::string>> clashes;  // the entry left out, the item in its way
    } cases[] = {
        {"a colon second", {file("a:notes.txt", "n"), file("ok.txt", "k")}, {{"a:notes.txt", "n"}, {"ok.txt", "k"}}, {}},
        {"a drive-like folder", {file("C:/x", "c"), file("ok.txt", "k")}, {{"C:/x", "c"}, {"ok.txt", "k"}}, {}},
        {"a file, then a file in a folder of its name",
         {file("fd", "file"), file("fd/child.txt", "child"), file("other.txt", "o")},
         {{"fd", "file"}, {"other.txt", "o"}},
         {{"fd/child.txt", "fd"}}},
        {"a file in a folder, then a file of the folder's name",
         {file("fd/child.txt", "child"), file("fd", "file"), file("other.txt", "o")},
         {{"fd/child.txt", "child"}, {"other.txt", "o"}},
         {{"fd", "fd"}}},
        {"a name held twice", {file("same.txt", "first"), file("same.txt", "second")}, {{"same.txt", "second"}}, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path place = dir_.path() / fmt::format("case {}", ++n);
        fs::create_directories(place);
        const std::string archive = (place / "pack.zip").string(), out = (place / "pack").string();
        testing::write_archive(archive, testing::Format::Zip, c.members);
        FileOpReport report = run(job({archive}));
        // Maps each path below the folder to its bytes. Comparing the whole map finds a missing
        // file, an extra one and wrong contents in a single check.
        std::map<std::string, std::string> arrived;
        std::error_code none;  // a failed extraction leaves no folder
        for (const auto& entry : fs::recursive_directory_iterator(out, none))
            if (entry.is_regular_file())
                arrived[fs::relative(entry.path(), out).string()] = testing::read_text(entry.path());
        EXPECT_EQ(arrived, c.files);
        // Builds the expected error: one sentence per clash, joined by spaces, each with the
        // entry's path in the archive and the item in its way. For \"fd/child.txt\" after a file
        // \"fd\", that item is \"fd\" itself.
        std::string lines;
        for (const auto& [entry, in_the_way] : c.clashes)
            lines += fmt::format("{}Couldn't extract {}/{}: There's already something at {}/{}.", lines.empty() ? "" : " ",
                                 archive, entry, out, in_the_way);
        if (c.clashes.empty()) {
            EXPECT_FALSE(report.error) << *report.error;
            EXPECT_EQ(report.status, "Extracted to " + out);
        } else {
            // A clash makes the job report an error even though the other entries were written.
            // The map compared above shows that they arrived.
            EXPECT_EQ(report.error, lines);
        }
    }
}

// Extract Here killed (-9) in a child process at a chosen moment, with
// unnamed files and with hidden names: no file is left under its final name
// with less than all of its bytes, and once the next start's sweep has run
// no part file is left either.
TEST_F(Extraction, AKilledExtractionLeavesNoCutFileAndTheSweepNoPartFile) {
    // The keys are bare file names, though second.bin lies in \"sub\", because the check after the
    // kill looks files up by their last part. The two contents differ, so mixed-up data is noticed
    // as well.
    const std::map<std::string, std::string> contents{{"first.bin", std::string(3 << 20, 'a')},
                                                      {"second.bin", std::string(3 << 20, 'b')}};
    const struct Moment {
        const char* what;
        const char* file;
        std::uint64_t after;  // bytes of it written; 0: once all are, before it takes its name
    } moments[] = {{"in the first file's data", "first.bin", 1 << 20},
                   {"before the first file's name", "first.bin", 0},
                   {"in the second file's data", "second.bin", 2 << 20},
                   {"before the second file's name", "second.bin", 0}};
    int n = 0;
    // Covers both ways of writing a file before it takes its final name. An unnamed file vanishes
    // with the killed process, while one with a hidden name stays behind and is left for the
    // sweep.
    for (const bool without_tmpfile : {false, true}) {
        for (const Moment& moment : moments) {
            SCOPED_TRACE(fmt::format("{}, {}", moment.what, without_tmpfile ? "hidden names" : "unnamed files"));
            const fs::path place = dir_.path() / fmt::format("case {}", ++n), journals = place / "journals";
            fs::create_directories(place);
            const std::string archive = (place / "pack.zip").string();
            testing::write_archive(archive, testing::Format::Zip,
                                   {testing::file("first.bin", contents.at("first.bin")),
                                    testing::file("sub/second.bin", contents.at("second.bin"))});
            testing::PausedChild child([&](const std::function<void()>& pause) {
                platform::set_file_op_test_hooks({.without_tmpfile = without_tmpfile});
                // The journal has to be started before the extraction, since the sweep works from
                // what is recorded there. A different exit code tells a failure here from a run
                // that ended without pausing.
                if (!platform::start_part_file_journal(journals.string())) return 2;
                const auto here = [&](const std::string& destination) { return quill::name(destination) == moment.file; };
                set_archive_test_hooks(
                    {.after_step = [&](const std::string& destination,
                                       std::uint64_t written) { if (moment.after && here(destination) && written >= moment.after) pause(); },
                     .before_naming = [&](const std::string& destination) { if (!moment.after && here(destination)) pause(); }});
                // Meant never to return: one of the hooks pauses the child first. If the chosen
                // moment is missed, the child ends with 0 and the check for a paused child fails.
                run(job({archive}));
                return 0;
            });
            ASSERT_TRUE(child.paused());
            // The kill gives the child no chance to clean up, so what lies in the folder now is
            // what a crash at this moment would leave.
            child.kill();
            // Collects both kinds of leftovers: names that start with a dot, and files whose bytes
            // differ from the full contents. It is called before and after the sweep. A file of an
            // unexpected name makes contents.at throw, which fails the test too.
            auto cut_or_part = [&] {
                std::vector<std::string> found;
                for (const auto& entry : fs::recursive_directory_iterator(place / "pack")) {
                    const std::string name = entry.path().filename().string();
                    if (name.starts_with('.')) found.push_back(name);
                    else if (entry.is_regular_file() && testing::read_text(entry.path()) != contents.at(name))
                        found.push_back(name + " cut short");
                }
                return found;
            };
            auto left = cut_or_part();
            // Before the sweep, files with the part mark are allowed and are taken off the list.
            // What is left would be a cut file under a final name, or a hidden file the sweep
            // couldn't know by its mark.
            std::erase_if(left, [](const std::string& name) { return name.find(platform::kCopyPartMark) != std::string::npos; });
            EXPECT_TRUE(left.empty()) << ::testing::PrintToString(left);
            // Done here in the parent, which plays the part of the next start. The child that
            // wrote the journal is dead by now.
            platform::sweep_part_file_journals(journals.string());
            EXPECT_TRUE(cut_or_part().empty()) << ::testing::PrintToString(cut_or_part());
        }
    }
}

// The plain name is tried first and then numbers from 2 on, so with \"x\" and \"x 2\" taken the
// result is \"x 3\". The folder already exists when its path is returned.
TEST(ExtractionFolders, AFolderMadeMeanwhileIsNeverTaken) {
    testing::TempFolder dir;
    fs::create_directory(dir.path() / "x");
    fs::create_directory(dir.path() / "x 2");
    auto made = make_unused_folder(dir.str(), "x");
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, dir.str() + "/x 3");
}

TEST(ExtractionInTheApp, ExtractHereThenUndoRemovesTheFolder) {
    testing::TempFolder dir;
    testing::TempFolder data;
    // Set before the app is created, so that the app's data goes to a temporary folder and not to
    // the user's own. The variable gets its old state back at the end of the test.
    const testing::ScopedEnv data_home("XDG_DATA_HOME", data.str());
    testing::write_archive(dir.path() / "pack.zip", testing::Format::Zip, {testing::file("p.txt", "p")});
    gui::Harness harness;
    auto app = App::create(AppStart{});
    app->switch_workspace(Workspace::Files);
    app->files.network_listing_started = true;
    app->files.go_to(Location::folder(dir.str()));
    harness.set_app(app.get());
    run_files_command(*app, FilesCommand{FilesCode::ExtractHere, 0, std::nullopt, 0}, {dir.str() + "/pack.zip"});
    ASSERT_TRUE(app->ops.running);
    EXPECT_EQ(app->ops.running->title, "Extracting pack.zip");
    // Comes before any frame has run, with the first operation still held as running. The second
    // request is refused with a message and must not disturb the first.
    run_files_command(*app, FilesCommand{FilesCode::ExtractHere, 0, std::nullopt, 0}, {dir.str() + "/pack.zip"});
    EXPECT_EQ(app->ops.status->text, "Another file operation is still running.");
    // The app takes in the result of an operation while frames run, so the test has to draw them
    // and can't just wait. The limit of ten seconds keeps a lost result from hanging it.
    ASSERT_TRUE(testing::frames_until([&] { harness.frame(); }, [&] { return !app->ops.running; }, 10s));
    ASSERT_TRUE(app->ops.status);
    EXPECT_EQ(app->ops.status->text, "Extracted to " + dir.str() + "/pack");
    EXPECT_TRUE(fs::exists(dir.path() / "pack/p.txt"));
    // The folder just made is selected in the shown listing, so the user can see where the
    // contents went.
    EXPECT_EQ(app->files.tab().selection, (std::set<std::string>{"pack"}));
    ASSERT_FALSE(app->ops.undo_list.empty());
    // The false asks for undo and not redo. It takes back the recorded step, which was the making
    // of the folder, and so removes the files in it as well.
    start_undo_redo(*app, false);
    ASSERT_TRUE(testing::frames_until([&] { harness.frame(); }, [&] { return !app->ops.running; }, 10s));
    EXPECT_FALSE(fs::exists(dir.path() / "pack"));
}

// --- the tab strip in frames -------------------------------------------------------

struct StripHost final : gui::Application {
    // Not owned. The fixture sets it before the first frame, as update uses it without a check.
    App* app = nullptr;
    std::vector<PaneRequests> seen;
    std::vector<gui::DrawnControl> drawn;  // what the strip drew, over all frames
    // Draws the strip alone in a window at a fixed place, from (10, 10) with tabs 100 wide, so
    // tests can aim the mouse by plain arithmetic.
    void update(gui::Frame&) override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 200));
        ImGui::Begin("strip", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        ImGui::SetCursorScreenPos(ImVec2(10, 10));
        PaneRequests requests;
        TabStripOut out;
        tab_strip(*app, 0, app->files.pane().current, 100.0f, TabColours{}, true, requests, out);
        ImGui::End();
        for (gui::DrawnControl& c : gui::attached_draw_log()->from(gui::DrawSource::Tabs)) drawn.push_back(std::move(c));
        // Copied before the requests are moved into apply_pane_output on the next line. They are
        // applied after the window is closed, so the tabs don't change while the strip is being
        // drawn.
        seen.push_back(requests);
        apply_pane_output(*app, std::move(requests));
    }
    void save(SettingsStore&) override {}
};

class TabStrip : public ::testing::Test {
protected:
    void SetUp() override {
        app_ = App::create(AppStart{});
        app_->files.go_to(Location::folder("/t0"));
        host_.app = app_.get();
        h_.set_app(&host_);
    }
    // Looks through all frames since drawn was last cleared, not just the latest. A test that asks
    // about a later state has to clear the list first.
    bool drawn(const std::string& name, bool enabled) const {
        return std::any_of(host_.drawn.begin(), host_.drawn.end(),
                           [&](const gui::DrawnControl& c) { return c.text == name && c.enabled == enabled; });
    }
    gui::Harness h_;
    StripHost host_;
    std::unique_ptr<App> app_;
};

TEST_F(TabStrip, OneTabHasNoCloseButtonAndGreyedCloseEntries) {
    h_.move_mouse(60, 25);
    h_.frames(2);
    // A middle click, which must not close the only tab. The right click after it opens the menu
    // whose entries are checked below.
    h_.click(60, 25, 2);
    h_.click(60, 25, 1);
    h_.frames(2);
    EXPECT_FALSE(std::any_of(host_.drawn.begin(), host_.drawn.end(),
                             [](const gui::DrawnControl& c) { return c.text.starts_with("tab-x"); }));
    // The entries are still drawn when they can't be used, but disabled. The menu thus keeps its
    // shape whatever the number of tabs.
    EXPECT_TRUE(drawn("Close Tab", false));
    EXPECT_TRUE(drawn("Close Other Tabs", false));
    EXPECT_TRUE(drawn("New Tab", true));
    EXPECT_EQ(app_->files.pane().tabs.size(), 1u);
}

TEST_F(TabStrip, DraggingTheThirdOfFivePastTheSecondsMiddleMakesItSecondAndKeepsItCurrent) {
    for (int i = 1; i < 5; ++i) app_->files.open_in_new_tab(Location::folder("/t" + std::to_string(i)));
    app_->files.pane().current = 2;
    h_.frames(2);
    // Tab k spans 10 + 100k to 110 + 100k; the second tab's middle is at 160.
    h_.drag(260, 25, 150, 25);
    h_.frames(2);
    std::vector<std::string> order;
    for (const Tab& t : app_->files.pane().tabs) order.push_back(*t.place().dir);
    // The drag starts at 260, the middle of the third tab, and ends at 150, just past the middle
    // of the second at 160. The next middle to the left is at 60, so the tab moves one place and
    // no further.
    EXPECT_EQ(order, (std::vector<std::string>{"/t0", "/t2", "/t1", "/t3", "/t4"}));
    // The dragged tab was current at index 2 and is now at 1, so the index has to follow it.
    EXPECT_EQ(app_->files.pane().current, 1u);
    // Forgets what was drawn before and during the drag, so a close button found below was drawn
    // in the new order.
    host_.drawn.clear();
    h_.move_mouse(160, 25);
    h_.frames(2);
    EXPECT_TRUE(std::any_of(host_.drawn.begin(), host_.drawn.end(),
                            [](const gui::DrawnControl& c) { return c.text.starts_with("tab-x 0"); }));
}

TEST(TabDrag, ATabMovesOnePlaceEachTimeItPassesANeighboursMiddle) {
    const std::vector<std::pair<float, float>> edges = {{0, 100}, {100, 200}, {200, 300}};
    // The pointer at 140 has passed the middle of the tab on the left, at 150, so tabs 2 and 1
    // change places. At 160 it hasn't, and nothing moves.
    EXPECT_EQ(tab_drag_move(edges, 2, 140), (std::pair<std::size_t, std::size_t>{2, 1}));
    EXPECT_FALSE(tab_drag_move(edges, 2, 160));
    EXPECT_EQ(tab_drag_move(edges, 0, 160), (std::pair<std::size_t, std::size_t>{0, 1}));
    // A pointer within the dragged tab itself has passed no neighbour. The empty result keeps a
    // tab that is merely held from jumping about.
    EXPECT_FALSE(tab_drag_move(edges, 1, 150));
}

using testing::BarHost;

TEST(PathBar, AClickOnItsEmptySpaceStartsTypingThePlace) {
    gui::Harness h;
    auto app = App::create(AppStart{});
    app->files.go_to(Location::folder("/usr/share"));
    BarHost host;
    host.app = app.get();
    h.set_app(&host);
    h.frames(2);
    EXPECT_FALSE(app->files.typed_path);
    // The point is far to the right of the last part, where the bar is empty. The typed text
    // starts as the current place, so it can be edited, and the tab doesn't move until it is
    // entered.
    h.click(590, 20);
    h.frames(1);
    EXPECT_EQ(app->files.typed_path, "/usr/share");
    EXPECT_EQ(app->files.tab().place(), Location::folder("/usr/share"));
}

TEST(PathBar, APartGoesToItsPlaceAndAMiddleClickOpensItInANewTab) {
    gui::Harness h;
    auto app = App::create(AppStart{});
    app->files.go_to(Location::folder("/usr/share"));
    BarHost host;
    host.app = app.get();
    h.set_app(&host);
    h.frames(2);
    // The parts from the left: "This PC", "/", "usr", "share"; the bar's
    // first part starts 4 points in.
    ImGui::SetCurrentContext(h.context());
    // The width of the first part is its text plus 16 of padding. It is measured with the
    // harness's own context, set just above, so the clicks hit the middle of the part whatever the
    // font.
    const float this_pc = ImGui::CalcTextSize(gui::label("🖳 This PC").c_str()).x + 16;
    h.click(10 + 4 + this_pc / 2, 20, 2);  // middle: a new tab with the Computer view
    h.frames(1);
    ASSERT_EQ(app->files.pane().tabs.size(), 2u);
    EXPECT_TRUE(app->files.tab().place().is_computer());
    // Returns to the first tab, which still shows /usr/share. The plain click below then changes
    // this tab and opens no other.
    app->files.pane().current = 0;
    h.frames(1);
    h.click(10 + 4 + this_pc / 2, 20);
    h.frames(1);
    EXPECT_TRUE(app->files.tab().place().is_computer());
    // A click on a part is a move and must not also count as a click on the bar, which would start
    // the typing of a path.
    EXPECT_FALSE(app->files.typed_path);
}

// --- the sidebar keyboard -------------------------------------------------------------

TEST_F(PaneRequestsOrder, F6TwiceGivesTheKeyboardBackToTheList) {
    gui::Harness harness;
    // The sidebar drew one row in the frame before.
    app_->files.sidebar.keys.rows = std::vector<unsigned int>{7u};
    for (int i = 0; i < 2; ++i) {
        // A new input for each pass, as a press that has been consumed can't be used again. The
        // frame just points to it, so it has to live until the call returns.
        gui::FrameInput input;
        input.presses = {{Key::F6, {}}};
        gui::Frame frame;
        frame.input = &input;
        files_page_keys(*app_, frame, false);
        // The first F6 gives the keyboard to the sidebar, which can take it because it has a row.
        // The second gives it back, so the lists have it after the pass with i == 1.
        EXPECT_EQ(app_->files.lists_have_keys, i == 1);
    }
}

}  // namespace
}  // namespace quill
