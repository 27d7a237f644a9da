// The file operations through the headless harness with the real
// application and real temporary folders: the Delete confirmation and its
// jobs, the one-at-a-time queue, the clash question, jobs that vanish, the
// undo list, and the texts of the dialogs and the progress panel.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "app/analysis/lifecycle.hpp"
#include "app/app.hpp"
#include "app/frames_until.hpp"
#include "app/commands/fileop_jobs.hpp"
#include "app/commands/fileop_start.hpp"
#include "app/commands/fileop_windows.hpp"
#include "app/commands/rename.hpp"
#include "app/commands/undo_redo.hpp"
#include "app/files/extraction.hpp"
#include "app/files/files_status.hpp"
#include "fsys/archive.hpp"
#include "fsys/archive_writer.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "fsys/sftp/connect.hpp"
#include "fsys/sftp/sshd_server.hpp"
#include "gui/harness.hpp"
#include "platform/file_ops.hpp"
#include "platform/mounts.hpp"
#include "support/main_support.hpp"
#include "support/memory_keychain.hpp"
#include "support/skip_or_fail.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::file_text;
using testing::put_file;
using testing::TempFolder;
using testing_support::ScopedEnv;

// --- texts -------------------------------------------------------------------

TEST(DeleteDialogTexts, NounsMessagesAndSizeLines) {
    // Ten paths, /d/f0 to /d/f9, are more than the dialog lists by name, so the third case below
    // also checks where the list is cut.
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i) ten.push_back("/d/f" + std::to_string(i));
    const struct {
        // In these rows the second value is the bytes, the third the number of files, and the
        // fourth picks "file" or "folder" for a single item. The last row has zeros and a false
        // fifth value, and its size line comes out empty.
        DeleteRequest request;
        const char* heading;
        const char* button;
        const char* message;
        const char* size_line;
        std::size_t lines;
    } cases[] = {
        {{{"/d/a.txt"}, 2048, 1, false, true, ItemCommand::DeleteToRecycleBin}, "Delete to Trash", "Delete",
         "This file will be moved to the Trash.", "2.0 KB", 1},
        {{{"/d/f"}, 10, 1, true, true, ItemCommand::DeleteToRecycleBin}, "Delete to Trash", "Delete",
         "This folder will be moved to the Trash.", "10 B in 1 file", 1},
        {{ten, 10, 1234, false, true, ItemCommand::DeletePermanently}, "Delete permanently", "Delete",
         "These 10 items will be deleted for good. It won't go to the Trash.", "10 B in 1,234 files", 9},
        {{{"/d/f", "/d/g"}, 0, 0, false, false, ItemCommand::EmptyFolder}, "Empty folder", "Empty Folder",
         "Everything inside this folder will be deleted for good. It won't go to the Trash.", "", 2},
    };
    // The warning has no column of its own: it is expected for every command in the table but the
    // move to the Trash.
    for (const auto& c : cases) {
        const DeleteDialogTexts t = delete_dialog_texts(c.request);
        EXPECT_EQ(t.heading, c.heading);
        EXPECT_EQ(t.button, c.button);
        EXPECT_EQ(t.message, c.message);
        EXPECT_EQ(t.size_line, c.size_line);
        EXPECT_EQ(t.lines.size(), c.lines);
        EXPECT_EQ(t.warning, c.request.command != ItemCommand::DeleteToRecycleBin);
    }
    // With ten paths the first eight are listed (indexes 0 to 7, the last being /d/f7) and the
    // ninth line counts the rest: 10 - 8 = 2.
    const DeleteDialogTexts t = delete_dialog_texts(cases[2].request);
    EXPECT_EQ(t.lines[7], "/d/f7");
    EXPECT_EQ(t.lines[8], "and 2 more");
    // A single path is named in the title by its last part, several are only counted.
    EXPECT_EQ(delete_title(cases[0].request), "Moving a.txt to the Trash");
    EXPECT_EQ(delete_title(cases[2].request), "Deleting 10 items");
    EXPECT_EQ(delete_title(cases[3].request), "Emptying 2 items");
    EXPECT_EQ(file_count_text(0), "0 files");
}

// The bar follows the bytes when a byte total is known, and otherwise the items. The text goes by
// the same choice until a flag replaces or prefixes it.
TEST(ProgressLook, FractionAndTextTable) {
    const struct {
        // Row by row: 1024 of 2048 bytes is 0.5. 4096 of 2048 is held at 1.0, and the text shows
        // the total instead of the larger count. With no byte total, 1 of 4 items is 0.25. With no
        // totals at all the fraction is 0.0, not a division by zero. Stopped wins over paused in
        // the text.
        std::uint64_t total_bytes, bytes, total_items, items;
        bool measuring, paused, stopped;
        float fraction;
        const char* text;
    } cases[] = {
        {2048, 1024, 3, 1, false, false, false, 0.5f, "1.0 KB of 2.0 KB"},
        {2048, 4096, 3, 1, false, false, false, 1.0f, "2.0 KB of 2.0 KB"},
        {0, 0, 4, 1, false, false, false, 0.25f, "1 of 4"},
        {0, 0, 4, 1, true, true, false, 0.25f, "Paused \u00b7 Counting\u2026"},
        {0, 0, 0, 0, false, true, true, 0.0f, "Stopping\u2026"},
    };
    for (const auto& c : cases) {
        // A new control for each row, so no flag or count is carried over from the row before.
        TransferControl control;
        control.total_bytes = c.total_bytes;
        control.bytes_done = c.bytes;
        control.total_items = c.total_items;
        control.items_done = c.items;
        control.measuring = c.measuring;
        control.paused = c.paused;
        control.stopped = c.stopped;
        const ProgressLook look = progress_look(control);
        EXPECT_FLOAT_EQ(look.fraction, c.fraction) << c.text;
        EXPECT_EQ(look.text, c.text);
    }
}

// Texts built from paths and counts alone: no application, no disk. The outcome `o` is changed
// step by step, so each expectation rests on the lines above it.
TEST(CopyMoveTexts, TitlesSummariesAndQueuedNotices) {
    EXPECT_EQ(copy_move_title({"/a/photo.jpg"}, "/b/Backup", true), "Copying photo.jpg to Backup");
    // The title shows only the last part of the target ("Backup" above), but the root has none and
    // is shown as "/".
    EXPECT_EQ(copy_move_title({"/a/x", "/a/y"}, "/", false), "Moving 2 items to /");
    // A waiting entry spells out the whole target path, where the running title gives only its
    // last part.
    EXPECT_EQ(waiting_entry_label(1, {"/data/Shots"}, "/mnt/archive", false), "1. Move Shots to /mnt/archive");
    EXPECT_EQ(waiting_entry_label(2, {"/a", "/b", "/c", "/d"}, "/mnt/b", true), "2. Copy 4 items to /mnt/b");
    EXPECT_EQ(waiting_entry_label(3, {"/"}, "/mnt/b", true), "3. Copy  to /mnt/b");
    EXPECT_EQ(queued_notice(0), "Queued: starts when the one before it finishes.");
    // The argument counts the operations already waiting, and the running one comes on top: 0
    // waiting means one before it, 1 waiting means two.
    EXPECT_EQ(queued_notice(1), "Queued: starts when the 2 operations before it finish.");
    TransferOutcome o;
    // An outcome with nothing done, skipped, stopped or noted gives an empty text.
    EXPECT_EQ(copy_move_summary(o, "/t", true), "");
    o.done = {"/t/a"};
    EXPECT_EQ(copy_move_summary(o, "/t", true), "Copied to /t");
    o.done.push_back("/t/b");
    // The parts are joined in a fixed order, done, skipped, stopped, with "; " between them. A
    // part that isn't first starts in lower case.
    o.skipped = 1;
    o.stopped = true;
    EXPECT_EQ(copy_move_summary(o, "/t", false), "Moved 2 items to /t; 1 item skipped; stopped");
    o.done.clear();
    o.skipped = 0;
    // With nothing before it, the same part opens the line and gets its capital letter.
    EXPECT_EQ(copy_move_summary(o, "/t", true), "Stopped");
    o.stopped = false;
    // A note stands alone when nothing was done, and follows the done part once something was.
    o.notes = {"photo.jpg is already there"};
    EXPECT_EQ(copy_move_summary(o, "/t", true), "photo.jpg is already there");
    o.done = {"/t/a"};
    EXPECT_EQ(copy_move_summary(o, "/t", true), "Copied to /t; photo.jpg is already there");
    // The last slash is dropped before the name is taken, so "/tpl/" gives "tpl". The root leaves
    // no name and falls back to "New file".
    EXPECT_EQ(new_item_label("/tpl/"), "tpl");
    EXPECT_EQ(new_item_label("/"), "New file");
}

TEST(ClashGrid, NewerMarksOnlyTheLaterOfTwoKnownTimes) {
    // The source was changed at 200 and the destination at 100, so only row 0, the source, gets
    // the mark.
    ClashFacts f{"/a/x", "/b/x", 10, 20, 200, 100, false, false};
    auto rows = clash_grid_texts(f, true);
    EXPECT_EQ(rows[0].what, "Copying");
    EXPECT_TRUE(rows[0].time.ends_with("  (newer)"));
    EXPECT_FALSE(rows[1].time.ends_with("  (newer)"));
    // Equal times: neither side is later, so neither is marked.
    f.destination_modified = 200;
    rows = clash_grid_texts(f, false);
    EXPECT_EQ(rows[0].what, "Moving");
    EXPECT_FALSE(rows[0].time.ends_with("(newer)"));
    EXPECT_FALSE(rows[1].time.ends_with("(newer)"));
    // Without a source time there is nothing to compare. Its cell stays empty, and the destination
    // isn't called newer just because its own time is known.
    f.source_modified.reset();
    f.source_is_dir = true;
    rows = clash_grid_texts(f, true);
    EXPECT_EQ(rows[0].time, "");
    // A folder shows the word in place of a byte count, whatever size the facts hold.
    EXPECT_EQ(rows[0].size, "Folder");
    EXPECT_FALSE(rows[1].time.ends_with("(newer)"));
}

// Works on the lists directly, without jobs: the limit of the undo list, then the passage of one
// entry from the undo list to the redo list, then its loss when a new change comes in.
TEST(UndoList, ThirtyOneChangesKeepThirtyAndUndoPassesBetweenTheLists) {
    Ops ops;
    for (int i = 0; i < 31; ++i) ops.record_change({UndoEntry::made("/n/" + std::to_string(i))});
    ASSERT_EQ(ops.undo_list.size(), 30u);
    // Changes 0 to 30 went in, and the oldest, /n/0, fell out at the front to keep 30.
    EXPECT_EQ(ops.undo_list.front().steps[0].path, "/n/1");
    EXPECT_EQ(ops.undo_list.back().description, "New Item");
    // An empty list of steps must not become an entry: it would push out a real one and leave an
    // Undo that does nothing.
    ops.record_change({});  // nothing to file
    EXPECT_EQ(ops.undo_list.size(), 30u);
    ops.undo_list.pop_back();
    // Plays by hand what a started Undo leaves behind: its entry is off the undo list, and the
    // pending pair holds the description it will be filed under. The true sends the finished steps
    // to the redo list.
    ops.pending_undo_redo = std::pair{true, std::string("New Item")};
    ops.finish_undo_redo({UndoEntry::recycled("/n/30", std::nullopt)});
    ASSERT_EQ(ops.redo_list.size(), 1u);
    // The description comes from the pending pair, not from the new steps, so Redo carries the
    // same words as the Undo did.
    EXPECT_EQ(ops.redo_list[0].description, "New Item");
    EXPECT_FALSE(ops.pending_undo_redo);
    // A new change empties the redo list: its steps were made for the state before this change.
    ops.record_change({UndoEntry::made("/n/new")});
    EXPECT_TRUE(ops.redo_list.empty());
}

// --- whole operations --------------------------------------------------------

class FileOps : public ::testing::Test {
protected:
    // Brings each test to the same start: no admin prompt waiting, the Analysis workspace, and one
    // frame drawn. A test for another workspace switches by itself.
    void SetUp() override {
        app_ = App::create(AppStart{});
        app_->admin.prompt_pending = false;
        app_->switch_workspace(Workspace::Analysis);
        h_.set_app(app_.get());
        h_.frame();
    }
    // The app goes first, while the environment variable and the temporary folder are still there,
    // since those are members and are only destroyed after this returns.
    void TearDown() override {
        app_.reset();
        std::this_thread::sleep_for(100ms);
    }
    // Full path of something under the test's own folder. An empty argument gives the folder
    // itself with a slash at its end.
    std::string p(const std::string& rel) const { return (temp_.path() / rel).string(); }

    // Draws frames until the condition holds, for at most 10 seconds. Frames are needed, not just
    // time, because a job's report is taken up while a frame is drawn. The result has to be
    // checked: a timeout shows only in the returned value.
    template <class Pred>
    bool until(Pred pred) {
        return testing::frames_until([this] { frame(); }, pred, 10s);
    }
    void frame() { h_.frame(); }
    // Scans a folder and waits until the scan is over and its tree is there. The ASSERT leaves
    // only this helper, so after a failure the test itself still runs on.
    void scan(const std::string& path) {
        app_->analysis.scan_text = path;
        start_scan(*app_);
        ASSERT_TRUE(until([&] { return !app_->analysis.scan && app_->analysis.current.tree; }));
    }
    // What a dialog drew in the last frame.
    const gui::DrawnControl* drawn(const std::string& text, bool button) {
        // Text and kind must both match, so a heading or message with the same words as a button
        // isn't taken for it. The pointer leads into the draw log, so it is not to be kept across
        // another frame.
        for (const auto& d : h_.draw_log().all())
            if (d.source == gui::DrawSource::FileOps && d.text == text && d.button == button) return &d;
        return nullptr;
    }
    bool shown(const char* window) {
        // FindWindowByName looks in the current ImGui context, so the harness's own is set first.
        // A window stays known to ImGui after it closes, and Active tells whether it is still
        // being drawn.
        ImGui::SetCurrentContext(h_.context());
        ImGuiWindow* w = ImGui::FindWindowByName(window);
        return w && w->Active;
    }
    // Presses the middle of a button a file operation dialog drew, found by its text. It draws
    // frames itself, so whatever a job reported in the meantime may be taken up here too.
    void click(const std::string& text) {
        // A window that sizes itself settles in its second frame.
        frame();
        frame();
        // Looked up only after both frames, so the place is the settled one, and copied out of the
        // log before the click is sent.
        const gui::DrawnControl* d = drawn(text, true);
        ASSERT_TRUE(d) << text;
        const Rect r = d->rect;
        h_.click((r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2);
        frame();
    }
    // No status and an empty text look alike here. Tests that need to tell them apart ask
    // `ops.status` itself.
    std::string status() { return app_->ops.status ? app_->ops.status->text : std::string(); }

    // The order of these members matters: `data_` needs the path of `temp_`, and both must be
    // there before the app is created and until it is gone.
    TempFolder temp_;
    // The Trash of the user's home lies under XDG_DATA_HOME, so deletes in these tests land in the
    // temporary folder and not in the real Trash.
    ScopedEnv data_{"XDG_DATA_HOME", (temp_.path() / "data").string()};
    gui::Harness h_;
    std::unique_ptr<App> app_;
};

TEST_F(FileOps, DeleteToTrashAsksFirstThenUpdatesTheTreeAndOffersUndo) {
    // Far larger than keep.txt, so the folder `deep` sorts first until the file is gone.
    put_file(p("root/deep/er/big.bin"), std::string(10'000'000, 'x'));
    put_file(p("root/keep.txt"), "keep");
    scan(p("root"));
    ASSERT_EQ(app_->analysis.current.tree->files, 2u);
    request_delete(*app_, DeleteRequest{{p("root/deep/er/big.bin")}, 10'000'000, 1, false, true, ItemCommand::DeleteToRecycleBin});
    frame();
    ASSERT_TRUE(shown("confirm-delete"));
    ASSERT_TRUE(drawn("This file will be moved to the Trash.", false));
    // The request alone only opens the question. Nothing may be touched before the button is
    // pressed.
    EXPECT_TRUE(fs::exists(p("root/deep/er/big.bin")));
    click("Delete");
    ASSERT_TRUE(until([&] { return !app_->ops.running && !app_->ops.delete_request; }));
    EXPECT_FALSE(fs::exists(p("root/deep/er/big.bin")));
    // The tree is corrected in place, without a second scan: one file is left, with the 4 bytes of
    // "keep".
    EXPECT_EQ(app_->analysis.current.tree->files, 1u);
    EXPECT_EQ(app_->analysis.current.tree->size, 4u);
    EXPECT_EQ(app_->analysis.current.tree->children[0].name, "keep.txt");  // re-sorted above the emptied folder
    EXPECT_EQ(app_->analysis.current.tree->children[1].size, 0u);
    ASSERT_EQ(app_->ops.undo_list.size(), 1u);
    EXPECT_EQ(app_->ops.undo_list[0].description, "Delete of 1 item");
    ASSERT_TRUE(app_->ops.status);
    EXPECT_TRUE(app_->ops.status->offers_undo);
    // The status bar says what was done, with Undo beside it.
    frame();
    EXPECT_FALSE(shown("confirm-delete"));
    EXPECT_TRUE(drawn("Moved big.bin to the Trash", false));
    EXPECT_TRUE(drawn("Undo", true));
}

// In Files too a finished delete, and a rename, leave their line with
// Undo on the status line.
TEST_F(FileOps, InFilesADeleteAndARenameLeaveTheirLineWithUndo) {
    put_file(p("here/a.txt"), "a");
    put_file(p("here/b.txt"), "b");
    put_file(p("here/c.txt"), "c");
    app_->switch_workspace(Workspace::Files);
    app_->files.go_to(Location::folder(p("here")));
    frame();
    // Here the Undo button belongs to the toolbar's drawing, so `drawn`, which looks only at the
    // file operation dialogs, wouldn't find it.
    auto undo_drawn = [&] { return h_.draw_log().find(gui::DrawSource::Toolbar, "Undo") != nullptr; };
    request_delete(*app_, DeleteRequest{{p("here/a.txt"), p("here/b.txt")}, 2, 2, false, true, ItemCommand::DeleteToRecycleBin});
    frame();
    click("Delete");
    ASSERT_TRUE(until([&] { return !app_->ops.running && !app_->ops.delete_request; }));
    frame();
    EXPECT_EQ(status_line_look(*app_).message, "Moved 2 items to the Trash");
    EXPECT_TRUE(undo_drawn());
    app_->begin_rename(p("here/c.txt"));
    frame();
    // The new name is put straight into the rename state instead of being typed, and Enter
    // confirms it. Both the job and the rename state must be over before the result is checked.
    app_->ops.rename->text = "d.txt";
    h_.key(gui::Key::Enter);
    frame();
    ASSERT_TRUE(until([&] { return !app_->ops.running && !app_->ops.rename; }));
    frame();
    EXPECT_TRUE(fs::exists(p("here/d.txt")));
    EXPECT_EQ(status_line_look(*app_).message, "Renamed c.txt to d.txt");
    EXPECT_TRUE(undo_drawn());
}

// The keyboard finishes the question: Enter answers with the default
// button (the move to the Trash, Cancel for a delete for good), Tab moves
// the focus to the next button and Space presses it.
TEST_F(FileOps, TheDeleteQuestionIsAnsweredFromTheKeyboard) {
    using gui::Key;
    const struct {
        ItemCommand command;
        // There are two buttons, so one Tab, forwards or with Shift backwards, reaches the other
        // one and two Tabs come back to the first. Enter after a Tab answers with the button now
        // in focus, not with the default: Tab and Enter cancel a move to the Trash, but carry out
        // a delete for good.
        std::vector<std::pair<Key, gui::Mods>> keys;
        bool deleted;
    } cases[] = {
        {ItemCommand::DeleteToRecycleBin, {{Key::Enter, {}}}, true},
        {ItemCommand::DeleteToRecycleBin, {{Key::Tab, {}}, {Key::Enter, {}}}, false},
        {ItemCommand::DeleteToRecycleBin, {{Key::Tab, {}}, {Key::Tab, {}}, {Key::Space, {}}}, true},
        {ItemCommand::DeleteToRecycleBin, {{Key::Tab, gui::Mods{.shift = true}}, {Key::Space, {}}}, false},
        {ItemCommand::DeletePermanently, {{Key::Enter, {}}}, false},
        {ItemCommand::DeletePermanently, {{Key::Tab, {}}, {Key::Enter, {}}}, true},
    };
    // Each case has a file of its own, since some are deleted and some stay. The counter has
    // already moved on when a failure prints it: k0.txt is reported as 1.
    int n = 0;
    for (const auto& c : cases) {
        const std::string file = p("k" + std::to_string(n++) + ".txt");
        put_file(file, "k");
        request_delete(*app_, DeleteRequest{{file}, 1, 1, false, true, c.command});
        frame();
        // A second frame, so the window has settled before the first key arrives.
        frame();
        ASSERT_TRUE(shown("confirm-delete"));
        for (const auto& [key, mods] : c.keys) {
            h_.key(key, mods);
            frame();
        }
        // Holds for both answers: a Cancel clears the request without a job, a Delete clears it
        // and ends its job.
        ASSERT_TRUE(until([&] { return !app_->ops.running && !app_->ops.delete_request; })) << n;
        EXPECT_EQ(!fs::exists(file), c.deleted) << n;
        app_->ops.status.reset();
        frame();
    }
}

TEST_F(FileOps, EscapeCancelsAndAConfirmWhileBusyIsSaid) {
    put_file(p("a.txt"), "a");
    request_delete(*app_, DeleteRequest{{p("a.txt")}, 1, 1, false, true, ItemCommand::DeletePermanently});
    frame();
    ASSERT_TRUE(drawn("This file will be deleted for good. It won't go to the Trash.", false));
    h_.key(gui::Key::Escape);
    frame();
    EXPECT_FALSE(app_->ops.delete_request);
    EXPECT_TRUE(fs::exists(p("a.txt")));
    // A cancelled question leaves no line in the status bar, neither a message nor an error.
    EXPECT_FALSE(app_->ops.status);

    // Something else runs: the confirmation says so and deletes nothing.
    auto [tx, rx] = make_channel<FileOpReport>();
    // An operation without a thread: it counts as running as long as `tx` is alive and has sent
    // nothing, so the calls below are certain to find the application busy.
    app_->ops.running = RunningFileOp{std::move(rx), "Busy", nullptr};
    request_delete(*app_, DeleteRequest{{p("a.txt")}, 1, 1, false, true, ItemCommand::DeletePermanently});
    // Confirms directly, without the window. The check for a running operation is in the
    // confirmation itself, so it holds whichever way the user confirms.
    confirm_delete(*app_);
    EXPECT_EQ(status(), "Another file operation is still running.");
    EXPECT_TRUE(app_->ops.status->error);
    EXPECT_TRUE(fs::exists(p("a.txt")));
    start_new_folder(*app_, p(""));
    EXPECT_EQ(status(), "Another file operation is still running.");
    // Now the pretended operation reports, after every check that needed it to be running.
    tx.send(FileOpReport{});
}

TEST_F(FileOps, AJobThatEndsWithoutAReportIsAnErrorAndItsStepsAreFiled) {
    auto [tx, rx] = make_channel<FileOpReport>();
    app_->ops.running = RunningFileOp{std::move(rx), "Copying", nullptr};
    // Steps are filed in an object shared with the job, not in its report. That is why a change
    // made before the job vanished can still be undone.
    app_->ops.op_steps = std::make_shared<OpSteps>();
    app_->ops.op_steps->append({UndoEntry::made(p("made"))});
    { auto gone = std::move(tx); }
    // The sending end is gone and no report was sent. One frame is enough to notice that and close
    // the operation.
    frame();
    EXPECT_FALSE(app_->ops.running);
    EXPECT_EQ(status(), "The operation ended unexpectedly.");
    EXPECT_TRUE(app_->ops.status->error);
    ASSERT_EQ(app_->ops.undo_list.size(), 1u);
    // The step filed before the end became an ordinary undo entry, though the operation itself
    // counts as failed.
    EXPECT_EQ(app_->ops.undo_list[0].steps[0].path, p("made"));
}

TEST_F(FileOps, CopiesQueueOneAtATimeAndTheClashIsAsked) {
    // The same name on both sides makes the first copy stop at its question, which holds the other
    // two in the queue until the test answers.
    put_file(p("src/photo.jpg"), "new");
    put_file(p("dst/photo.jpg"), "old");
    put_file(p("src/other.txt"), "o");
    fs::create_directories(p("elsewhere"));
    start_copy_move(*app_, {p("src/photo.jpg")}, p("dst"), true);
    ASSERT_TRUE(app_->ops.running);
    EXPECT_EQ(app_->ops.running->title, "Copying photo.jpg to dst");
    start_copy_move(*app_, {p("src/other.txt")}, p("dst"), true);
    EXPECT_EQ(status(), "Queued: starts when the one before it finishes.");
    // The second copy still waits, and this one comes behind it and the running one. Its target is
    // empty, so it will ask nothing.
    start_copy_move(*app_, {p("src/other.txt"), p("src/photo.jpg")}, p("elsewhere"), true);
    EXPECT_EQ(status(), "Queued: starts when the 2 operations before it finish.");
    // The first waits on its question.
    ASSERT_TRUE(until([&] { return shown("clash"); }));
    EXPECT_TRUE(drawn("Replace or skip?", false));
    // Merge is an answer for two folders only. These are two files.
    EXPECT_FALSE(drawn("Merge", true));
    EXPECT_TRUE(drawn("Do the same for other files that clash", true));
    EXPECT_TRUE(drawn("+2 waiting", false));  // the status bar's group
    // While the question is open, the workspace's own shortcuts must not act behind it.
    EXPECT_TRUE(app_->ops.blocks_workspace_keys());
    click("Keep Both");
    // Then the two waiting copies run in order.
    ASSERT_TRUE(until([&] { return !app_->ops.running && app_->ops.copy_move_queue.empty(); }));
    // Keep Both leaves the old file alone and gives the new one the next free name.
    EXPECT_EQ(file_text(p("dst/photo 2.jpg")), "new");
    EXPECT_EQ(file_text(p("dst/photo.jpg")), "old");
    EXPECT_TRUE(fs::exists(p("dst/other.txt")));
    EXPECT_TRUE(fs::exists(p("elsewhere/photo.jpg")));
    // Each operation replaces the line of the one before, so the last copy's is left.
    EXPECT_EQ(status(), "Copied 2 items to " + p("elsewhere"));
    ASSERT_EQ(app_->ops.undo_list.size(), 3u);
    // Three operations, three entries, the oldest first. The copy of a single item is filed as
    // "New Item", one of several items with its count.
    EXPECT_EQ(app_->ops.undo_list[0].description, "New Item");
    EXPECT_EQ(app_->ops.undo_list[2].description, "Copy of 2 items");
}

TEST_F(FileOps, EscapeInTheClashQuestionStopsTheCopy) {
    put_file(p("src/a"), "a");
    put_file(p("dst/a"), "x");
    start_copy_move(*app_, {p("src/a")}, p("dst"), true);
    ASSERT_TRUE(until([&] { return shown("clash"); }));
    h_.key(gui::Key::Escape);
    frame();
    ASSERT_TRUE(until([&] { return !app_->ops.running; }));
    // Nothing was copied before the stop, so the summary is the single word and no undo entry is
    // filed.
    EXPECT_EQ(status(), "Stopped");
    EXPECT_EQ(file_text(p("dst/a")), "x");
    EXPECT_TRUE(app_->ops.undo_list.empty());
}

TEST_F(FileOps, SkipForOtherFilesIsRememberedPerKindAndTheFolderQuestionStillComes) {
    // Two clashing files and one clashing folder: the first file is asked about, the second goes
    // by the remembered answer, and the folder shows that the answer was kept for files only.
    for (const char* name : {"a.txt", "b.txt"}) {
        put_file(p(std::string("src/") + name), "new");
        put_file(p(std::string("dst/") + name), "old");
    }
    put_file(p("src/d/inner"), "i");
    fs::create_directories(p("dst/d"));
    start_copy_move(*app_, {p("src/a.txt"), p("src/b.txt"), p("src/d")}, p("dst"), true);
    ASSERT_TRUE(until([&] { return shown("clash") && drawn("Replace or skip?", false); }));
    click("Do the same for other files that clash");
    EXPECT_TRUE(app_->ops.clash->same_for_others);
    click("Skip");
    // b.txt is skipped without a question; the two folders are asked about.
    ASSERT_TRUE(until([&] { return drawn("This folder is already there", false) != nullptr; }));
    EXPECT_TRUE(drawn("Merge", true));
    EXPECT_TRUE(drawn("Do the same for other folders that clash", true));
    EXPECT_FALSE(app_->ops.clash->same_for_others);  // a new question starts clear
    h_.key(gui::Key::Escape);
    frame();
    ASSERT_TRUE(until([&] { return !app_->ops.running; }));
    // Both skipped files are counted, the one asked about and the one that wasn't. Escape then
    // stopped the job at the folder.
    EXPECT_EQ(status(), "2 items skipped; stopped");
    EXPECT_EQ(file_text(p("dst/a.txt")), "old");
    EXPECT_EQ(file_text(p("dst/b.txt")), "old");
    EXPECT_FALSE(fs::exists(p("dst/d/inner")));
}

TEST_F(FileOps, AQuestionLentByATransferJobIsAskedInTheSameWindow) {
    // The test holds the far ends of both channels, as a transfer job would. No file operation is
    // running, so the window has to come from the lent question alone.
    auto [qtx, qrx] = make_channel<ClashQuestion>();
    auto [rtx, rrx] = make_channel<ClashAnswer>();
    app_->ops.clash_question = QuestionSlot{std::move(qrx), ClashQuestion{ClashFacts{"/a/x.txt", "/b/x.txt"}, rtx}};
    frame();
    ASSERT_TRUE(shown("clash"));
    click("Keep Both");
    // The answer goes back through the question's own reply channel, with false because the box
    // wasn't ticked. The slot is then free for the next question.
    EXPECT_EQ(rrx.try_recv(), (ClashAnswer{ClashChoice::KeepBoth, false}));
    EXPECT_FALSE(app_->ops.clash_question->waiting);
}

TEST_F(FileOps, AnItemTheDesktopCantOpenIsSaidInTheStatusLine) {
    const std::string missing = p("not here.txt");
    hand_to_desktop(*app_, {missing}, DesktopAction::Open);
    // The failure isn't known when the call returns, so frames are drawn until its line appears.
    ASSERT_TRUE(until([&] { return app_->ops.status.has_value(); }));
    EXPECT_EQ(status(), "Couldn't open " + missing + ".");
    EXPECT_TRUE(app_->ops.status->error);
}

TEST_F(FileOps, AFolderIsNeverPutInsideItselfAlsoThroughALink) {
    fs::create_directories(p("top/sub"));
    fs::create_directory_symlink(p("top/sub"), p("link"));
    // By its text the target isn't below `top`. Only once the link is resolved does it turn out to
    // be top/sub.
    start_copy_move(*app_, {p("top")}, p("link"), true);
    EXPECT_EQ(status(), "Can't put a folder inside itself.");
    EXPECT_FALSE(app_->ops.running);
    app_->ops.status.reset();
    // A move into the folder the item is in does nothing and says nothing.
    start_copy_move(*app_, {p("top/sub")}, p("top"), false);
    EXPECT_FALSE(app_->ops.status);
    EXPECT_FALSE(app_->ops.running);
}

// Every copy and move comes in at one door, so a server's folders meet the
// same refusal as local ones before anything is queued.
TEST_F(FileOps, AServerFolderIsNeverPutInsideItselfEither) {
    // No server is started for this test: both results have to come from the addresses alone,
    // without a connection.
    const std::string docs = "sftp://u@127.0.0.1:9/docs";
    start_copy_move(*app_, {docs}, docs + "/sub", true);
    EXPECT_EQ(status(), "Can't put a folder inside itself.");
    EXPECT_TRUE(app_->transfers.jobs.empty());
    app_->ops.status.reset();
    // A move into the folder the item is in does nothing, on a server too.
    start_copy_move(*app_, {docs + "/a.txt"}, docs, false);
    EXPECT_FALSE(app_->ops.status);
    EXPECT_TRUE(app_->transfers.jobs.empty());
}

// An archive is only read: a cut out of one is pasted as a copy, and the
// archive keeps its item.
TEST_F(FileOps, ACutFromAnArchiveIsPastedAsACopy) {
    testing::write_archive(p("pack.zip"), testing::Format::Zip, {testing::file("docs/a.txt", "from the archive")});
    fs::create_directories(p("dst"));
    // The false asks for a move, as a cut does. The archive is named like a folder on the way to
    // the item inside it.
    start_copy_move(*app_, {p("pack.zip/docs/a.txt")}, p("dst"), false);
    ASSERT_TRUE(until([&] { return !app_->ops.running; }));
    // The job may end with a message, but not with an error for the item it couldn't take out of
    // the archive.
    EXPECT_FALSE(app_->ops.status && app_->ops.status->error) << status();
    EXPECT_EQ(file_text(p("dst/a.txt")), "from the archive");
    ASSERT_EQ(app_->ops.undo_list.size(), 1u);
    EXPECT_EQ(app_->ops.undo_list[0].description, "New Item");
}

// A folder copy, a move to another file system and a copy out of an
// archive started from the window, failing because another program saved a
// file under a name the job was about to give: only what the job made
// goes, the other program's file stays with its folders, and the status
// line says so.
TEST_F(FileOps, AFailedCopyOrMoveKeepsWhatAnotherProgramSavedInItsFolder) {
    QUILL_NEED_MOUNTS();
    const struct {
        const char* what;
        const char* source;
        bool copy;
    } cases[] = {{"copy", "src/item", true}, {"move to another file system", "src/item", false},
                 {"copy out of an archive", "pack.zip/item", true}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dst = p("small" + std::to_string(++n));
        // A file system of 1 MiB for each round, so the target is always another one than the
        // source's and the move can't be a plain rename.
        auto small = testing::ScopedMount::tmpfs(dst, 1 << 20);
        ASSERT_TRUE(small);
        // Source files and archive are written again in each round, so every case starts from the
        // same three files.
        for (const char* f : {"src/item/a.txt", "src/item/sub/f1", "src/item/sub/f2"}) put_file(p(f), "ours");
        testing::write_archive(p("pack.zip"), testing::Format::Zip,
                               {testing::file("item/a.txt", "ours"), testing::file("item/sub/f1", "ours"),
                                testing::file("item/sub/f2", "ours")});
        const std::string taken = dst + "/item/sub/f2";
        // Called before a name is given to a finished file. It acts only for item/sub/f2, by which
        // time the job has made other things it must then take away. The check for an existing
        // file keeps it from writing twice.
        const auto meanwhile = [&](const std::string& path) {
            if (path == taken && !fs::exists(taken)) put_file(taken, "theirs");
        };
        // Copies between folders and copies out of an archive give names in different code, so the
        // same hook is set in both places. It refers to this round's `taken` and must not outlast
        // it.
        platform::set_file_op_test_hooks({.before_naming = meanwhile});
        set_archive_test_hooks({.before_naming = meanwhile});
        start_copy_move(*app_, {p(c.source)}, dst, c.copy);
        ASSERT_TRUE(until([&] { return !app_->ops.running; }));
        platform::set_file_op_test_hooks({});
        set_archive_test_hooks({});
        ASSERT_TRUE(app_->ops.status && app_->ops.status->error) << status();
        EXPECT_NE(status().find("There's already something at " + taken + "; 1 new item stayed in " + dst + "/item"),
                  std::string::npos)
            << status();
        EXPECT_EQ(file_text(taken), "theirs");
        std::vector<std::string> left;
        // The order of a folder walk isn't fixed, so the relative paths are sorted before they are
        // compared.
        for (const auto& entry : fs::recursive_directory_iterator(dst)) left.push_back(fs::relative(entry.path(), dst));
        std::sort(left.begin(), left.end());
        // item/a.txt and item/sub/f1 were the job's and are gone. The two folders stay only
        // because the other program's file is in them.
        EXPECT_EQ(left, (std::vector<std::string>{"item", "item/sub", "item/sub/f2"}));
        // Also for the move: a source must not be removed when its copy failed.
        EXPECT_EQ(file_text(p("src/item/sub/f2")), "ours");
        app_->ops.status.reset();
    }
}

// Undo of a copy from the window: a copy another program rewrote since
// stays as it is, and the status line says so; one as it was made goes.
TEST_F(FileOps, UndoOfACopyLeavesAFileRewrittenSinceInPlace) {
    put_file(p("src/a.txt"), "ours");
    put_file(p("src/b.txt"), "ours");
    fs::create_directories(p("dst"));
    start_copy_move(*app_, {p("src/a.txt"), p("src/b.txt")}, p("dst"), true);
    ASSERT_TRUE(until([&] { return !app_->ops.running; }));
    ASSERT_EQ(app_->ops.undo_list.size(), 1u);
    // Appending makes the copy differ from what the job recorded, while b.txt stays exactly as it
    // was made.
    std::ofstream(p("dst/a.txt"), std::ios::app) << " and theirs";
    // false is Undo, true would be Redo. One Undo covers both copies, so keeping a.txt must not
    // stop b.txt from being removed.
    start_undo_redo(*app_, false);
    ASSERT_TRUE(until([&] { return !app_->ops.running; }));
    EXPECT_EQ(file_text(p("dst/a.txt")), "ours and theirs");
    EXPECT_FALSE(fs::exists(p("dst/b.txt")));
    EXPECT_NE(status().find(p("dst/a.txt") + " has changed since it was made, so it was left alone."), std::string::npos)
        << status();
}

// Replace answered in the clash question, then the disk fills: the item it
// was to replace is back where it was, and the status line says so.
TEST_F(FileOps, AReplaceThatFailsPutsTheReplacedFileBack) {
    QUILL_NEED_MOUNTS();
    // 1 << 20 is 1,048,576 bytes of room and the new file has 2 << 20, twice as much. The copy is
    // therefore certain to fail after Replace was chosen.
    auto small = testing::ScopedMount::tmpfs(p("small"), 1 << 20);
    ASSERT_TRUE(small);
    put_file(p("src/big.bin"), std::string(2 << 20, 'n'));
    put_file(p("small/big.bin"), "old");
    start_copy_move(*app_, {p("src/big.bin")}, p("small"), true);
    ASSERT_TRUE(until([&] { return shown("clash"); }));
    click("Replace");
    ASSERT_TRUE(until([&] { return !app_->ops.running; }));
    EXPECT_EQ(file_text(p("small/big.bin")), "old");
    ASSERT_TRUE(app_->ops.status && app_->ops.status->error) << status();
    EXPECT_TRUE(status().ends_with("; big.bin was put back as it was")) << status();
    // With the old file back nothing has changed, so there is nothing to undo.
    EXPECT_TRUE(app_->ops.undo_list.empty());
}

// Extract Here from the window: the status line says what was left out of
// the archive, as a copy says what it didn't copy.
TEST_F(FileOps, ExtractHereSaysWhatWasLeftOut) {
    // One entry of each sort: a plain file, a symbolic link, and a path that would climb out of
    // the target folder.
    testing::write_archive(p("pack.tar"), testing::Format::Tar,
                           {testing::file("a.txt", "a"), testing::link("ln", "a.txt"), testing::file("../up.txt", "u")});
    // No target is given, so the files go to a folder named after the archive: pack.tar gives
    // `pack`.
    start_extract(*app_, {p("pack.tar")}, std::nullopt);
    ASSERT_TRUE(app_->ops.running);
    ASSERT_TRUE(until([&] { return !app_->ops.running; }));
    // What was left out is counted by its reason, one part each. It is a remark, not an error, and
    // the plain file is still extracted.
    EXPECT_EQ(status(), "Extracted to " + p("pack") +
                            "; 1 symbolic link was not extracted; 1 entry with an unsafe name was not extracted");
    EXPECT_FALSE(app_->ops.status->error);
    EXPECT_EQ(file_text(p("pack/a.txt")), "a");
}

// A server has no Trash: Delete of a server item asks to delete it for good.
TEST_F(FileOps, DeleteOfAServerItemAsksToDeleteItForGood) {
    request_delete(*app_, DeleteRequest{{"sftp://u@127.0.0.1:9/srv/a.txt"}, 1, 1, false, true,
                                        ItemCommand::DeleteToRecycleBin});
    // The command is changed in the request itself, before a frame is drawn, so both the window
    // and the job behind it see a delete for good.
    ASSERT_TRUE(app_->ops.delete_request);
    EXPECT_EQ(app_->ops.delete_request->command, ItemCommand::DeletePermanently);
    frame();
    EXPECT_TRUE(drawn("This file will be deleted for good. It won't go to the Trash.", false));
    app_->ops.delete_request.reset();
}

// The file commands on server items against a real sshd: each reaches the
// server, and none reaches the local folder a system call would take the
// address for (planted under the working folder, it survives them all).
class ServerItemJobs : public ::testing::Test {
protected:
    // The order matters: the server must run before its key can be set up, and the keychain and
    // the connector must be in place before a job uses an address on it.
    void SetUp() override {
        if (!fs::exists("/usr/sbin/sshd")) QUILL_SKIP_OR_FAIL() << "needs openssh-server";
        d.emplace();
        ASSERT_EQ(d->started, 0);
        testing::sign_in_with_server_key(*d, profile.path(), appdata.path());
        // Passwords are kept in memory for the tests instead of in the user's keychain.
        set_keychain_store(std::make_shared<testing::MemoryKeychain>());
        install_sftp_connector();
        base = d->server().root_text() + d->home().string();
        // To a system call the address is a relative path: a folder called "sftp:" and then the
        // rest, since two slashes count as one. With the working folder set to `work`, a job that
        // passed the address on unchanged would land exactly here.
        decoy = work.path() / ("sftp:/" + base.substr(std::string_view("sftp://").size()));
        before = fs::current_path();
        // The working folder belongs to the whole process, so the old one is remembered for
        // TearDown.
        fs::current_path(work.path());
    }
    void TearDown() override {
        // Empty when SetUp skipped or failed before it changed the folder, and then there is
        // nothing to restore.
        if (!before.empty()) fs::current_path(before);
        // The connector is global as well, and later tests must not reach for this server.
        set_connector(RemoteKind::Sftp, nullptr);
    }
    std::string at(const std::string& name) const { return base + "/" + name; }
    fs::path on_server(const std::string& name) const { return d->home() / name; }
    // Both copies of a name: the server's, and the decoy's, which must stay.
    void plant(const std::string& name, const std::string& text) {
        put_file(on_server(name), text);
        put_file(decoy / name, "decoy");
    }
    // Runs a job to its end on the test's own thread. Its report is therefore already in the
    // channel afterwards and needs no waiting. A job that sends none fails the test and yields an
    // empty report, so the caller can go on.
    template <class Job>
    FileOpReport run(Job job) {
        auto [tx, rx] = make_channel<FileOpReport>();
        JobContext context;
        context.report = std::move(tx);
        job(std::move(context));
        auto report = rx.try_recv();
        EXPECT_TRUE(report);
        return report ? std::move(*report) : FileOpReport{};
    }
    std::string error_of(const FileOpReport& r) const { return r.error.value_or(""); }

    TempFolder profile{"quill-profile"};
    TempFolder appdata{"quill-appdata"};
    TempFolder work;
    // Optional because the server is started in SetUp, after the check that sshd is installed.
    std::optional<testing::Sshd> d;
    std::string base;
    fs::path decoy, before;
    std::shared_ptr<OpSteps> steps = std::make_shared<OpSteps>();
};

TEST_F(ServerItemJobs, DeleteEmptyNewAndRenameActOnTheServerOnly) {
    plant("del_me.txt", "server");
    plant("tree/inner/f.txt", "server");
    plant("full/one", "1");
    plant("full/two/deep", "2");
    plant("a.txt", "a");
    plant("taken.txt", "t");

    // A single file and a folder with contents, so the delete has to work its way down on the
    // server too.
    FileOpReport r = run([&](JobContext c) { delete_forever_job({at("del_me.txt"), at("tree")}, std::move(c)); });
    EXPECT_EQ(error_of(r), "");
    EXPECT_FALSE(fs::exists(on_server("del_me.txt")));
    EXPECT_FALSE(fs::exists(on_server("tree")));

    r = run([&](JobContext c) { empty_folder_job({at("full")}, std::move(c)); });
    EXPECT_EQ(error_of(r), "");
    // Emptying removes the file and the subfolder with its contents, but keeps the folder itself.
    EXPECT_TRUE(fs::is_directory(on_server("full")));
    EXPECT_TRUE(fs::is_empty(on_server("full")));

    r = run([&](JobContext c) { new_folder_job(base, steps, std::move(c)); });
    EXPECT_EQ(error_of(r), "");
    EXPECT_EQ(r.changed_items, (std::vector<std::string>{at("New folder")}));
    EXPECT_TRUE(fs::is_directory(on_server("New folder")));
    // The name is taken by the folder just made, so the next free one is used, as on the local
    // disk.
    r = run([&](JobContext c) { new_folder_job(base, steps, std::move(c)); });
    EXPECT_TRUE(fs::is_directory(on_server("New folder 2")));

    r = run([&](JobContext c) { new_file_job(base, "note.txt", "hello", false, steps, std::move(c)); });
    EXPECT_EQ(error_of(r), "");
    EXPECT_EQ(file_text(on_server("note.txt")), "hello");

    // The spaces around the typed name are dropped: " b.txt " becomes b.txt.
    r = run([&](JobContext c) { rename_job(at("a.txt"), " b.txt ", steps, std::move(c)); });
    EXPECT_EQ(error_of(r), "");
    EXPECT_EQ(file_text(on_server("b.txt")), "a");
    EXPECT_FALSE(fs::exists(on_server("a.txt")));
    // A taken name is refused and never overwritten: taken.txt still holds its own "t" afterwards.
    r = run([&](JobContext c) { rename_job(at("b.txt"), "taken.txt", steps, std::move(c)); });
    EXPECT_EQ(error_of(r), "There's already something called taken.txt here.");
    EXPECT_EQ(file_text(on_server("taken.txt")), "t");

    // A server item never reaches the local Trash.
    r = run([&](JobContext c) { recycle_job({at("taken.txt")}, steps, std::move(c)); });
    EXPECT_EQ(error_of(r), std::string(kServerHasNoTrash));
    EXPECT_EQ(file_text(on_server("taken.txt")), "t");

    // The decoys of everything deleted, emptied or renamed are untouched, and none of the names
    // the jobs created turned up beside them.
    for (const char* name : {"del_me.txt", "tree/inner/f.txt", "full/one", "full/two/deep", "a.txt", "taken.txt"})
        EXPECT_EQ(file_text(decoy / name), "decoy") << name;
    for (const char* name : {"New folder", "note.txt", "b.txt"}) EXPECT_FALSE(fs::exists(decoy / name)) << name;
}

TEST(RecycleJob, AFailureOnTheSecondOfThreeKeepsTheFirstUndoableAndTheThirdUntouched) {
    TempFolder temp;
    ScopedEnv data{"XDG_DATA_HOME", (temp.path() / "data").string()};
    // r/two is never made, so the job fails on its second item, after one success and with one
    // item still to come.
    put_file(temp.path() / "r/one", "1");
    put_file(temp.path() / "r/three", "3");
    auto steps = std::make_shared<OpSteps>();
    auto [tx, rx] = make_channel<FileOpReport>();
    JobContext context;
    // The scanned folder. All three items lie inside it, so each gets an update for the tree.
    context.root = (temp.path() / "r").string();
    context.report = std::move(tx);
    recycle_job({(temp.path() / "r/one").string(), (temp.path() / "r/two").string(), (temp.path() / "r/three").string()}, steps,
                std::move(context));
    auto report = rx.try_recv();
    ASSERT_TRUE(report);
    ASSERT_TRUE(report->error);
    EXPECT_TRUE(report->error->starts_with("Couldn't move it to the Trash: ")) << *report->error;
    EXPECT_FALSE(fs::exists(temp.path() / "r/one"));
    EXPECT_EQ(file_text(temp.path() / "r/three"), "3");
    // Every item inside the scanned folder is read again, done or not.
    ASSERT_EQ(report->tree_updates.size(), 3u);
    // An update without a node means the item is gone from the disk. The third still has one, as
    // the job stopped before reaching it.
    EXPECT_FALSE(report->tree_updates[0].node);
    EXPECT_TRUE(report->tree_updates[2].node);
    auto filed = steps->take();
    // Only the item that really moved is filed, together with its place in the Trash, so Undo can
    // bring it back.
    ASSERT_EQ(filed.size(), 1u);
    EXPECT_EQ(filed[0].path, (temp.path() / "r/one").string());
    ASSERT_TRUE(filed[0].bin);
    EXPECT_EQ(file_text(filed[0].bin->data_file), "1");
}

// A new shell script can be run at once: run permission where it can be
// read, under the user's umask; a plain new file gets none.
TEST(NewFileJob, AnExecutableKindIsMadeRunnable) {
    TempFolder temp;
    // A fixed umask makes the expected modes certain: 0666 without 022 is 0644, and run permission
    // wherever reading is allowed makes it 0755. It holds for the whole process, so the old one is
    // put back at the end.
    const mode_t old_mask = ::umask(022);
    for (bool executable : {true, false}) {
        const std::string name = executable ? "script.sh" : "notes.txt";
        auto [tx, rx] = make_channel<FileOpReport>();
        JobContext context;
        context.report = std::move(tx);
        new_file_job(temp.str(), name, "#!/bin/sh\n\n", executable, std::make_shared<OpSteps>(), std::move(context));
        auto report = rx.try_recv();
        ASSERT_TRUE(report);
        EXPECT_FALSE(report->error) << *report->error;
        struct stat st{};
        ASSERT_EQ(::stat((temp.path() / name).c_str(), &st), 0);
        // 0777 keeps the permission bits and drops the file type that stat reports in the same
        // field.
        EXPECT_EQ(st.st_mode & 0777, executable ? 0755u : 0644u) << name;
        EXPECT_EQ(file_text(temp.path() / name), "#!/bin/sh\n\n");
    }
    ::umask(old_mask);
}

TEST(Sha256Job, SendsTheDigestOrCancelled) {
    TempFolder temp;
    put_file(temp.path() / "abc", "abc");
    auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto [tx, rx] = make_channel<std::string>();
    sha256_job((temp.path() / "abc").string(), counter, stop, tx);
    // The published SHA-256 test value for the three letters "abc".
    EXPECT_EQ(rx.try_recv(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Set before the job starts, so it must notice the stop and send the word in place of a
    // digest, on the same channel.
    stop->store(true);
    sha256_job((temp.path() / "abc").string(), counter, stop, tx);
    EXPECT_EQ(rx.try_recv(), "cancelled");
}

TEST(AskClash, RememberedPerKindAndStopWhenNobodyAnswers) {
    auto [qtx, qrx] = make_channel<ClashQuestion>();
    // The two empty values are the remembered answers, one for files and one for folders.
    ClashAsker asker{qtx, std::nullopt, std::nullopt};
    const ClashFacts file_kind{"/a/f", "/b/f", 1, 1, {}, {}, false, false};
    const ClashFacts folder_kind{"/a/d", "/b/d", 0, 0, {}, {}, true, true};
    // Plays the window: it owns the receiving end, answers two questions and ends. Only the first
    // answer is to be remembered, as `answered` is 0 just then.
    std::thread ui([rx = std::move(qrx)]() mutable {
        for (int answered = 0; answered < 2;) {
            if (auto q = rx.try_recv()) {
                q->reply.send(ClashAnswer{q->facts.folder_kind() ? ClashChoice::Merge : ClashChoice::Skip, answered == 0});
                ++answered;
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    EXPECT_EQ(ask_clash(asker, file_kind), ClashChoice::Skip);     // asked, remembered
    EXPECT_EQ(ask_clash(asker, file_kind), ClashChoice::Skip);     // not asked
    EXPECT_EQ(ask_clash(asker, folder_kind), ClashChoice::Merge);  // asked, not remembered
    // After the join the receiving end is destroyed with its thread, so the next question can't be
    // delivered.
    ui.join();
    // Nobody listens any more: Stop.
    EXPECT_EQ(ask_clash(asker, folder_kind), ClashChoice::Stop);
}

// "Do the same" for two files never reaches a file meeting a folder: that
// clash is asked every time, and answering it remembers nothing.
TEST(AskClash, AFileMeetingAFolderIsAlwaysAsked) {
    auto [qtx, qrx] = make_channel<ClashQuestion>();
    ClashAsker asker{qtx, std::nullopt, std::nullopt};
    const ClashFacts file_kind{"/a/f", "/b/f", 1, 1, {}, {}, false, false};
    const ClashFacts onto_folder{"/a/g", "/b/g", 1, 0, {}, {}, false, true};
    const ClashFacts folder_onto_file{"/a/h", "/b/h", 0, 1, {}, {}, true, false};
    // Counts the questions that really reached the other side, to be compared with the five calls
    // below.
    std::atomic<int> asked{0};
    std::thread ui([rx = std::move(qrx), &asked]() mutable {
        // Four answers for five calls: the second clash of two files must not arrive here, while
        // each of the three mixed ones must.
        for (int answered = 0; answered < 4;) {
            if (auto q = rx.try_recv()) {
                const bool file_file = !q->facts.source_is_dir && !q->facts.destination_is_dir;
                // Every answer asks to be remembered, also those for a file meeting a folder. So
                // if nothing is kept for these, it is the asker's doing.
                q->reply.send(ClashAnswer{file_file ? ClashChoice::Replace : ClashChoice::Skip, true});
                ++answered;
                ++asked;
            }
            std::this_thread::sleep_for(1ms);
        }
    });
    EXPECT_EQ(ask_clash(asker, file_kind), ClashChoice::Replace);         // asked, remembered for files
    EXPECT_EQ(ask_clash(asker, onto_folder), ClashChoice::Skip);          // asked all the same
    EXPECT_EQ(ask_clash(asker, onto_folder), ClashChoice::Skip);          // and again
    EXPECT_EQ(ask_clash(asker, folder_onto_file), ClashChoice::Skip);
    EXPECT_EQ(ask_clash(asker, file_kind), ClashChoice::Replace);         // the files' answer stands
    ui.join();
    EXPECT_EQ(asked.load(), 4);
    // The mixed clashes came with "do the same" three times, and still the folders' answer is
    // empty.
    EXPECT_FALSE(asker.folder_answer);
}

}  // namespace
}  // namespace quill
