// The Files workspace on screen: the page's geometry, the status line, the
// folder-change upkeep with the real watcher, the desks and the toolbar's
// quick connect, headless through the whole application's frames.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <future>
#include <limits>
#include <thread>

#include "app/frames_until.hpp"
#include "fsys/remote/mod/secrets.hpp"
#include "app/app.hpp"
#include "app/files/listing_support.hpp"
#include "app/drawn_items.hpp"
#include "app/files/desks.hpp"
#include "app/files/files_commands.hpp"
#include "app/files/files_page.hpp"
#include "app/files/list_items.hpp"
#include "app/files/preview_pane.hpp"
#include "app/analysis/lifecycle.hpp"
#include "app/files/files_status.hpp"
#include "app/files/files_toolbar.hpp"
#include "app/files/folder_upkeep.hpp"
#include "app/files/job_results.hpp"
#include "app/files/remote_windows.hpp"
#include "app/files/scan_item_menu.hpp"
#include "app/files/tag_outcomes.hpp"
#include "app/files/view_menu.hpp"
#include "app/shell/toolbar.hpp"
#include "app/shell/format.hpp"
#include "gui/contrast.hpp"
#include "gui/harness.hpp"
#include "fsys/remote/transfer_control.hpp"
#include <fmt/format.h>
#include <fmt/ranges.h>
#include "platform/folders.hpp"
#include "support/read_text.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"
#include "fsys/archive_writer.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;

// --- the page's geometry -----------------------------------------------------

TEST(FilesPageGeometry, PanesShareTheRoomAroundTheDivider) {
    const Rect room{0, 0, 1000, 600};
    struct Case {
        std::size_t panes;
        Split split;
        float ratio;
        std::vector<Rect> expect;
        std::optional<Rect> divider;
    };
    const Case cases[] = {
        {1, Split::Vertical, 0.3f, {room}, std::nullopt},
        {2, Split::Vertical, 0.5f, {{0, 0, 497.5f, 600}, {502.5f, 0, 1000, 600}}, Rect{496.5f, 0, 503.5f, 600}},
        {2, Split::Horizontal, 0.5f, {{0, 0, 1000, 297.5f}, {0, 302.5f, 1000, 600}}, Rect{0, 296.5f, 1000, 303.5f}},
        // A stored ratio beyond the limits shows at the nearest one.
        {2, Split::Vertical, 0.01f, {{0, 0, 147.5f, 600}, {152.5f, 0, 1000, 600}}, Rect{146.5f, 0, 153.5f, 600}},
        // A damaged record's ratio that is not a number reads as half.
        {2, Split::Vertical, std::numeric_limits<float>::quiet_NaN(), {{0, 0, 497.5f, 600}, {502.5f, 0, 1000, 600}},
         Rect{496.5f, 0, 503.5f, 600}},
    };
    for (const Case& c : cases) {
        const PaneLayout got = pane_layout(room, c.panes, c.split, c.ratio);
        EXPECT_EQ(got.panes, c.expect) << c.panes << " panes, ratio " << c.ratio;
        EXPECT_EQ(got.divider, c.divider) << c.panes << " panes, ratio " << c.ratio;
    }
}

TEST(FilesPageGeometry, DividerDragsStopAtTheLimitsAndNeedRoom) {
    EXPECT_FLOAT_EQ(*divider_drag_ratio(-50, 0, 1000), 0.15f);
    EXPECT_FLOAT_EQ(*divider_drag_ratio(2000, 0, 1000), 0.85f);
    EXPECT_FLOAT_EQ(*divider_drag_ratio(600, 100, 1000), 0.5f);
    // A page with no room gives no ratio at all (0/0 would be saved).
    EXPECT_FALSE(divider_drag_ratio(0, 0, 0));
    EXPECT_FALSE(divider_drag_ratio(5, 0, 0.5f));
    EXPECT_FLOAT_EQ(page_split_ratio(std::numeric_limits<float>::infinity()), 0.5f);
}

TEST(FilesPageGeometry, TabsDockAndFocusLine) {
    EXPECT_FLOAT_EQ(tab_width(1000, 1), 210.0f);
    EXPECT_FLOAT_EQ(tab_width(1000, 20), 110.0f);  // never narrower; the strip scrolls
    EXPECT_FLOAT_EQ(tab_width(100, 3), 80.0f);     // the room itself when under 110
    EXPECT_FLOAT_EQ(plus_button_left(1000, 20), 970.0f);  // 30 points from the right edge
    EXPECT_FLOAT_EQ(plus_button_left(1000, 1), 6.0f + 210.0f + 4.0f);
    EXPECT_FLOAT_EQ(dock_max_height(1000), 856.0f);
    EXPECT_FLOAT_EQ(dock_max_height(200), 140.0f);
    EXPECT_EQ(focus_line_colour({255, 255, 255, 255}, {31, 99, 214, 255}), (Rgba{121, 161, 230, 255}));
    EXPECT_EQ(focus_line_colour({38, 39, 43, 255}, {77, 142, 247, 255}), (Rgba{61, 101, 165, 255}));
    const auto [lo, hi] = preview_width_range(600, 500);
    EXPECT_FLOAT_EQ(lo, 220.0f);
    EXPECT_FLOAT_EQ(hi, 500.0f);  // widened to hold the saved width
}

// The preview yields to the panes beside it: each keeps 180 points while
// the page has room for that, else the preview keeps 30 % of the page.
TEST(FilesPageGeometry, ThePreviewLeavesThePanesBesideItTheirRoom) {
    const struct {
        float page, saved;
        std::size_t panes;
        float shown;
    } cases[] = {
        {1190, 300, 2, 300},                 // a wide page shows the saved width
        {1190, std::nanf(""), 1, 300},        // none saved: 300
        {490, 300, 2, 147},                  // 700 wide with the sidebar: 30 %
        {600, 300, 2, 230},                  // what two panes of 180 leave
        {600, 500, 1, 415},                  // a saved width beyond what one pane leaves
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(preview_shown_width(c.page, c.saved, c.panes), c.shown) << c.page << " " << c.panes;
}

// --- the application in headless frames --------------------------------------

struct FilesFrames : ::testing::Test {
    testing::TempFolder dir;
    gui::Harness harness;
    std::unique_ptr<App> app = App::create(AppStart{});

    void SetUp() override {
        app->switch_workspace(Workspace::Files);
        app->files.network_listing_started = true;
        harness.set_app(app.get());
    }

    // Runs frames until `done` or about two seconds have passed.
    template <class F>
    bool frames_until(F done, std::chrono::milliseconds limit = 2000ms) {
        return testing::frames_until([&] { harness.frames(1); }, done, limit);
    }
    std::vector<std::string> listed() const {
        std::vector<std::string> names;
        const Tab& tab = app->files.tab();
        if (tab.reader)
            for (auto i : tab.order) names.push_back(tab.reader->entries()[i].name);
        return names;
    }
    // The toolbar control `name` as drawn in one more frame (valid until the next).
    const gui::DrawnControl* control(std::string_view name) {
        harness.frames(1);
        return harness.draw_log().find(gui::DrawSource::Toolbar, name);
    }
    bool shown(std::string_view name) { return control(name) != nullptr; }
};

TEST_F(FilesFrames, AFreshStartListsTheHomeFolderWithItsPathInTheStatusLine) {
    const auto home = platform::home_folder();
    ASSERT_TRUE(home);
    ASSERT_FALSE(app->files.tab().place().is_computer());
    EXPECT_EQ(*app->files.tab().place().dir, *home);
    EXPECT_EQ(app->files.panes.size(), 1u);
    harness.frames(1);
    EXPECT_EQ(status_line_look(*app).path, path_display(*home));
    EXPECT_FALSE(status_line_look(*app).message);
}

TEST_F(FilesFrames, CtrlBackslashGivesTwoPanesAndBack) {
    harness.frames(1);
    harness.key(gui::Key::Backslash, gui::kCtrl);
    harness.frames(1);
    EXPECT_EQ(app->files.panes.size(), 2u);
    harness.key(gui::Key::Backslash, gui::kCtrl);
    harness.frames(1);
    EXPECT_EQ(app->files.panes.size(), 1u);
}

TEST_F(FilesFrames, TheDividerStopsAtTheLimitsAndADoubleClickMakesHalves) {
    app->files.set_split(Split::Vertical);
    harness.frames(2);
    // The divider is where the pointer shows the column-resize cursor.
    auto find_divider = [&] {
        // Right of the sidebar and its resizing edge.
        for (float probe = app->files.prefs.sidebar_width + 12; probe < 1278; probe += 1) {
            harness.move_mouse(probe, 400);
            harness.frames(1);
            if (ImGui::GetMouseCursor() == ImGuiMouseCursor_ResizeEW) return probe;
        }
        return 0.0f;
    };
    struct Case {
        float to;
        float ratio;
    };
    for (Case c : {Case{2, 0.15f}, Case{1279, 0.85f}}) {
        const float x = find_divider();
        ASSERT_GT(x, 0.0f);
        harness.drag(x, 400, c.to, 400);
        harness.frames(1);
        EXPECT_FLOAT_EQ(app->files.prefs.split_ratio, c.ratio) << c.to;
    }
    const float x = find_divider();
    ASSERT_GT(x, 0.0f);
    harness.click(x, 400);
    harness.click(x, 400);
    harness.frames(1);
    EXPECT_FLOAT_EQ(app->files.prefs.split_ratio, 0.5f);
}

TEST_F(FilesFrames, AFolderTheLoadedScanCoversShowsItsFoldersSizesSortsByThemAndTotalsThem) {
    // On disk: two folders and a file; the scan counted the folders' contents.
    std::filesystem::create_directories(dir.path() / "big");
    std::filesystem::create_directories(dir.path() / "small");
    testing::write_file(dir.path() / "a.txt", 7);
    const std::int64_t t = 1'700'000'000;
    ScanNode big{{}, "big", 5'000'000, 3, t, true};
    ScanNode small{{}, "small", 2'000, 1, t, true};
    ScanNode file{{}, "a.txt", 7, 1, t, false};
    install_analysis(*app, Analysis{.root_path = dir.str(),
                                    .tree = std::make_shared<const ScanNode>(ScanNode{{big, small, file}, "", 5'002'007, 5, t, true})});
    app->switch_workspace(Workspace::Files);
    app->files.go_to(Location::folder(dir.str()));
    ASSERT_TRUE(frames_until([&] { return listed().size() == 3; }));
    Tab& tab = app->files.tab();
    // The rows' size cells and hovers read the tab's sizes from the scan.
    const RowContext rows = row_context(*app, 0);
    ASSERT_TRUE(rows.scan_sizes);
    const auto entry = [&](std::string_view name) {
        for (const FolderEntry& e : tab.reader->entries())
            if (e.name == name) return e;
        return FolderEntry{};
    };
    EXPECT_EQ(size_cell_text(entry("big"), nullptr, rows.scan_sizes), format_size(5'000'000));
    EXPECT_EQ(size_cell_text(entry("small"), nullptr, rows.scan_sizes), format_size(2'000));
    EXPECT_EQ(rows.scan_sizes->at("big"), (std::pair<std::uint64_t, std::uint64_t>{5'000'000, 3}));
    // Sort by Size orders the folders by what the scan counted, the largest
    // first; reversed, the smallest.
    app->files.panes[0].sort = FSort::Size;
    app->files.panes[0].reversed = false;
    EXPECT_TRUE(frames_until([&] { return listed() == std::vector<std::string>{"big", "small", "a.txt"}; }))
        << fmt::format("{}", fmt::join(listed(), " "));
    app->files.panes[0].reversed = true;
    EXPECT_TRUE(frames_until([&] { return listed() == std::vector<std::string>{"small", "big", "a.txt"}; }))
        << fmt::format("{}", fmt::join(listed(), " "));
    // A selection holding folders is totalled, in the summary and in the
    // delete question.
    tab.selection = {"big", "small", "a.txt"};
    const Tally tally = selection_tally(tab);
    EXPECT_EQ(tally.bytes, 5'002'007u);
    EXPECT_EQ(tally.folders, 2u);
    tab.focused_name = "big";
    harness.frames(1);
    harness.key(gui::Key::Delete);
    harness.frames(2);
    ASSERT_TRUE(app->ops.delete_request);
    EXPECT_TRUE(app->ops.delete_request->size_known);
    EXPECT_EQ(app->ops.delete_request->total_bytes, 5'002'007u);
    EXPECT_EQ(app->ops.delete_request->file_count, 5u);
}

TEST_F(FilesFrames, AFolderDeletedBeforeItsWatchIsSetStillSaysItIsGone) {
    // The watch of a shown folder is added on the watcher's thread; the
    // folder goes after it was listed and before that.
    const auto gone = dir.path() / "c" / "d";
    std::filesystem::create_directories(gone);
    std::promise<void> deleted;
    std::shared_future<void> go_on = deleted.get_future().share();
    set_before_watch_hook([&, go_on](const std::string& folder) {
        if (folder == gone.string()) go_on.wait();
    });
    app->files.go_to(Location::folder(gone.string()));
    const bool listed = frames_until([&] { return app->files.tab().reader && app->files.tab().reader->done; });
    std::filesystem::remove_all(dir.path() / "c");
    deleted.set_value();
    ASSERT_TRUE(listed);
    const bool told = frames_until([&] { return list_state(empty_list_context(*app, 0)) == ListState::Failed; }, 10000ms);
    set_before_watch_hook(nullptr);
    ASSERT_TRUE(told) << static_cast<int>(list_state(empty_list_context(*app, 0)));
    EXPECT_EQ(empty_list_context(*app, 0).error, "This folder doesn't exist (any more).");
}

TEST_F(FilesFrames, AFolderDeletedFromOutsideSaysItIsGoneAndOffersItsNearestParent) {
    const auto gone = dir.path() / "a" / "b";
    std::filesystem::create_directories(gone);
    app->files.go_to(Location::folder(gone.string()));
    ASSERT_TRUE(frames_until([&] { return app->files.tab().reader && app->files.tab().reader->done; }));
    EXPECT_EQ(list_state(empty_list_context(*app, 0)), ListState::Empty);
    std::filesystem::remove_all(dir.path() / "a");
    // The body tells what the pane's status line does.
    ASSERT_TRUE(frames_until([&] { return list_state(empty_list_context(*app, 0)) == ListState::Failed; }, 20000ms))
        << static_cast<int>(list_state(empty_list_context(*app, 0)));
    EXPECT_EQ(empty_list_context(*app, 0).error, "This folder doesn't exist (any more).");
    // What needs the folder is off: New Folder makes nothing and says nothing.
    harness.key(gui::Key::N, gui::Mods{.ctrl = true, .shift = true});
    harness.frames(3);
    EXPECT_FALSE(app->ops.status) << app->ops.status->text;
    EXPECT_FALSE(std::filesystem::exists(gone));
    // The button under the message goes to the nearest folder still there.
    std::optional<Rect> up;
    std::vector<std::string> windows;
    for (const ImGuiWindow* w : harness.context()->Windows)
        if (w->Active) windows.push_back(w->Name);
    for (const std::string& w : windows)
        if (!up) up = testing::drawn_in_window(harness, w, gui::label("Go up"));
    ASSERT_TRUE(up);
    harness.click((up->min_x + up->max_x) / 2, (up->min_y + up->max_y) / 2);
    harness.frames(1);
    EXPECT_EQ(app->files.tab().place().dir, dir.str());
}

// Without zenity on the PATH, Extract To… asks for the folder in the typed
// path box, as Move to… does, and extracts there.
TEST_F(FilesFrames, WithoutAFolderChooserExtractToTakesATypedFolder) {
    const testing::TempFolder bin;
    const testing::ScopedEnv path("PATH", bin.str());
    testing::write_archive(dir.path() / "a.zip", testing::Format::Zip, {testing::file("in.txt", "1")});
    std::filesystem::create_directory(dir.path() / "out");
    app->files.go_to(Location::folder(dir.str()));
    ASSERT_TRUE(frames_until([&] { return listed().size() == 2; }));
    run_files_command(*app, FilesCommand{FilesCode::ExtractTo}, {(dir.path() / "a.zip").string()});
    harness.frames(2);
    EXPECT_FALSE(app->ops.status) << app->ops.status->text;
    ASSERT_TRUE(app->files.extract_box);
    EXPECT_EQ(app->files.extract_box->second.text, dir.str());  // the archive's folder to start from
    harness.key(gui::Key::A, gui::kCtrl);
    harness.frames(1);
    harness.type((dir.path() / "out").string());
    harness.frames(1);
    harness.key(gui::Key::Enter);
    harness.frames(1);
    EXPECT_FALSE(app->files.extract_box);
    EXPECT_TRUE(frames_until([&] { return std::filesystem::exists(dir.path() / "out" / "a" / "in.txt"); }, 5000ms));
}

// Renaming to a name another item has keeps the box open with the typed
// name and says why under it; nothing on disk changes.
TEST_F(FilesFrames, RenamingToATakenNameKeepsTheBoxAndTheTypedName) {
    testing::write_file(dir.path() / "a.txt", 1);
    testing::write_file(dir.path() / "b.txt", 2);
    app->files.go_to(Location::folder(dir.str()));
    ASSERT_TRUE(frames_until([&] { return listed().size() == 2; }));
    app->begin_rename((dir.path() / "a.txt").string());
    harness.frames(2);
    harness.key(gui::Key::A, gui::kCtrl);
    harness.frames(1);
    harness.type("b.txt");
    harness.frames(1);
    harness.key(gui::Key::Enter);
    harness.frames(3);
    ASSERT_TRUE(app->ops.rename);
    EXPECT_EQ(app->ops.rename->text, "b.txt");
    EXPECT_EQ(app->ops.rename->error, "There's already something called b.txt here.");
    EXPECT_FALSE(app->ops.status && app->ops.status->error);
    EXPECT_EQ(testing::read_text(dir.path() / "a.txt").size(), 1u);
    EXPECT_EQ(testing::read_text(dir.path() / "b.txt").size(), 2u);
    // Another name then renames.
    harness.key(gui::Key::A, gui::kCtrl);
    harness.frames(1);
    harness.type("c.txt");
    harness.frames(1);
    harness.key(gui::Key::Enter);
    EXPECT_TRUE(frames_until([&] { return std::filesystem::exists(dir.path() / "c.txt"); }, 5000ms));
    EXPECT_FALSE(app->ops.rename);
}

TEST_F(FilesFrames, AnErrorOffersNoUndoAndDismissingBringsThePathBack) {
    app->ops.undo_list.push_back(UndoRecord{"Rename a.txt", {}});
    struct Case {
        bool error;
        bool undo;
    };
    for (Case c : {Case{true, false}, Case{false, true}}) {
        app->ops.status = StatusMessage{"Something happened", c.error, true};
        EXPECT_EQ(status_line_look(*app).undo_hover.has_value(), c.undo) << c.error;
        EXPECT_EQ(shown("Undo"), c.undo) << c.error;
    }
    const gui::DrawnControl* dismiss = control("\u2716");
    ASSERT_TRUE(dismiss);
    const Rect r = dismiss->rect;
    harness.click((r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2);
    harness.frames(1);
    EXPECT_FALSE(app->ops.status);
    EXPECT_EQ(status_line_look(*app).path, path_display(*app->files.tab().place().dir));
}

// Undo stays with the message of the change it takes back: after a copy
// ("Copied to … · Undo") a later message about something else, such as
// Compare Folders refusing one folder in both panes, comes without it (its
// Undo would take back the copy while reading as if about the message).
TEST_F(FilesFrames, ALaterMessageDoesNotKeepTheUndoOfAnEarlierCopy) {
    namespace fs = std::filesystem;
    fs::create_directories(dir.path() / "from");
    fs::create_directories(dir.path() / "to");
    testing::write_file(dir.path() / "from" / "a.txt", 3);
    app->files.set_split(Split::Vertical);
    app->files.focus_pane(1);
    app->files.go_to(Location::folder((dir.path() / "to").string()));
    app->files.focus_pane(0);
    app->files.go_to(Location::folder((dir.path() / "from").string()));
    ASSERT_TRUE(frames_until([&] { return listed() == std::vector<std::string>{"a.txt"}; }));
    app->files.tab().selection = {"a.txt"};
    app->files.tab().pending_focus = "a.txt";
    harness.frames(2);
    harness.key(gui::Key::F5, gui::Mods{.shift = true});
    ASSERT_TRUE(frames_until([&] { return fs::exists(dir.path() / "to" / "a.txt") && !app->ops.running && app->ops.status; }));
    ASSERT_TRUE(app->ops.status->text.starts_with("Copied to ")) << app->ops.status->text;
    EXPECT_TRUE(shown("Undo"));
    // The other pane on the same folder, then Compare Folders from the View menu.
    app->files.focus_pane(1);
    app->files.go_to(Location::folder((dir.path() / "from").string()));
    harness.frames(2);
    apply_view_requests(*app, ViewMenuRequests{.compare = true});
    ASSERT_TRUE(app->ops.status);
    EXPECT_EQ(app->ops.status->text, "Both panes show the same folder: open the other folder in one of them first.");
    EXPECT_FALSE(shown("Undo"));
    EXPECT_TRUE(shown("\u2716"));
    EXPECT_EQ(app->ops.undo_list.size(), 1u);  // the copy can still be undone with Ctrl+Z
}

TEST_F(FilesFrames, SpaceClosingQuickLookDoesNotReopenIt) {
    testing::write_file(dir.path() / "a.txt", 3);
    app->files.go_to(Location::folder(dir.str()));
    ASSERT_TRUE(frames_until([&] { return listed().size() == 1; }));
    app->files.tab().focused_name = "a.txt";
    app->files.tab().selection = {"a.txt"};
    app->files.quick_look_open = true;
    harness.frames(1);
    ASSERT_TRUE(app->files.quick_look_open);
    harness.key(gui::Key::Space);
    harness.frames(1);
    EXPECT_FALSE(app->files.quick_look_open);
    harness.frames(2);
    EXPECT_FALSE(app->files.quick_look_open);
    // With nothing focused it closes at once.
    app->files.tab().focused_name.reset();
    app->files.quick_look_open = true;
    harness.frames(1);
    EXPECT_FALSE(app->files.quick_look_open);
}

// --- lists that follow the disk ------------------------------------------------

TEST_F(FilesFrames, ANewFileIsListedWithoutInputAndABackgroundTabIsFlagged) {
    app->files.go_to(Location::folder(dir.str()));
    app->files.open_in_new_tab(Location::folder(dir.str()));
    app->files.open_in_new_tab(Location::computer());
    app->files.pane().current = 1;
    ASSERT_TRUE(frames_until([&] { return app->files.tab().reader && app->files.tab().reader->done; }));
    harness.frames(3);
    { std::ofstream(dir.path() / "new.txt") << "x"; }
    // No input reaches the frames: the watcher alone brings the change in
    // (the window script times it against a second under a quiet machine).
    ASSERT_TRUE(frames_until([&] {
        const auto l = listed();
        return std::find(l.begin(), l.end(), "new.txt") != l.end();
    }, 20s));
    // The background tab on the same folder is flagged for its re-read.
    const Tab& background = app->files.pane().tabs[0];
    EXPECT_TRUE(background.changed_at.has_value() || (background.reader && background.reader->done));
}

TEST(FolderUpkeep, OnlyThisComputersFoldersAreWatchedAndChangesFlagEveryTab) {
    // Inside an archive file nothing is watched; in a real folder named
    // like an archive everything is.
    testing::TempFolder dir;
    std::ofstream(dir.path() / "b.zip") << "an archive file";
    const std::string work = (dir.path() / "work.zip").string();
    std::filesystem::create_directories(work + "/sub");
    FilesPanes files{FilesPrefs{}};
    files.panes[0].tabs.clear();
    files.panes[0].tabs.emplace_back(Location::folder("/data/a"));
    files.panes[0].tabs.emplace_back(Location::folder("/data/a/"));
    files.panes[0].tabs.emplace_back(Location::folder("sftp://me@host/srv"));
    files.panes[0].tabs.emplace_back(Location::folder(dir.str() + "/b.zip/inner"));
    files.panes[0].tabs.emplace_back(Location::computer());
    files.panes[0].tabs.emplace_back(Location::folder(work));
    files.panes[0].tabs.emplace_back(Location::folder(work + "/sub"));
    EXPECT_EQ(shown_folders(files), (FolderSet{"/data/a", watch_key(work), watch_key(work + "/sub")}));

    files.panes[0].tabs[1].changed_at = 1.0;  // an earlier change still waiting
    EXPECT_TRUE(flag_changed_tabs(files, {"/data/a"}, 5.0));
    EXPECT_EQ(files.panes[0].tabs[0].changed_at, 5.0);
    EXPECT_EQ(files.panes[0].tabs[1].changed_at, 1.0);
    EXPECT_FALSE(files.panes[0].tabs[2].changed_at);
    EXPECT_FALSE(files.panes[0].tabs[3].changed_at);
    EXPECT_FALSE(flag_changed_tabs(files, {"/elsewhere"}, 6.0));
}

TEST(FolderUpkeep, ColumnsListingsGoAfterSixHundredUnusedFrames) {
    ColumnsCache cache;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    cache.entries.emplace("/x", ColumnListing{FolderReader(Receiver<ListingMsg>{}, stop), {}, {}, 0});
    cache.frame = 0;
    cache.entries.at("/x").last_used = 1;
    for (int i = 0; i < 600; ++i) age_columns_cache(cache);  // frame 600 = used + 599
    EXPECT_EQ(cache.entries.size(), 1u);
    age_columns_cache(cache);  // frame 601 = used + 600
    EXPECT_TRUE(cache.entries.empty());
    EXPECT_TRUE(stop->load());
}

// --- desks ------------------------------------------------------------------------

TEST_F(FilesFrames, TheFirstRemoteDeskIsTwoPanesAndFilesComesBackAsItWasLeft) {
    testing::write_file(dir.path() / "a.txt", 1);
    app->files.go_to(Location::folder(dir.str()));
    app->files.tab().selection = {"a.txt"};
    app->files.prefs.dock.open = true;
    app->files.open_in_new_tab(Location::folder("/"));
    harness.frames(1);
    harness.key(gui::Key::Num2, gui::kCtrl);
    harness.frames(1);
    ASSERT_EQ(app->workspace(), Workspace::Remote);
    ASSERT_EQ(app->files.panes.size(), 2u);
    EXPECT_EQ(app->files.focused, 1u);
    EXPECT_TRUE(app->files.panes[1].tab().place().is_computer());
    EXPECT_EQ(app->files.panes[0].tab().place(), Location::folder(*platform::home_folder()));
    EXPECT_FLOAT_EQ(app->files.prefs.split_ratio, 0.5f);
    EXPECT_FALSE(app->files.prefs.dock.open);
    EXPECT_EQ(app->files.prefs.split, Split::Vertical);
    harness.key(gui::Key::Num1, gui::kCtrl);
    harness.frames(1);
    ASSERT_EQ(app->workspace(), Workspace::Files);
    ASSERT_EQ(app->files.panes.size(), 1u);
    ASSERT_EQ(app->files.pane().tabs.size(), 2u);
    EXPECT_EQ(app->files.pane().current, 1u);
    EXPECT_EQ(app->files.pane().tabs[0].selection, (std::set<std::string>{"a.txt"}));
    EXPECT_TRUE(app->files.prefs.dock.open);
    EXPECT_EQ(app->files.prefs.split, Split::Single);
}

TEST(Desks, TheLatestSiteWhoseAddressParsesOpensBesideThisComputer) {
    FilesPanes files{FilesPrefs{}};
    files.prefs.sites = {SavedSite{.name = "a", .url = "sftp://me@old/", .last_used = 5},
                         SavedSite{.name = "b", .url = "not an address", .last_used = 50},
                         SavedSite{.name = "c", .url = "ftp://new/pub", .last_used = 9}};
    EXPECT_EQ(most_recent_site(files.prefs.sites), 2u);
    files.prefs.remote_desk.split_ratio = 1.0f;
    files.prefs.remote_desk.preview_width = 0.0f;
    files.prefs.preview_width = 333.0f;
    const Desk d = new_remote_desk(files);
    ASSERT_EQ(d.panes.size(), 2u);
    EXPECT_EQ(d.panes[1].tab().place(), Location::folder("ftp://new/pub"));
    EXPECT_FLOAT_EQ(d.split_ratio, 0.5f);
    EXPECT_FLOAT_EQ(d.preview_width, 333.0f);
}

// The Remote desk's two server panes come back after a restart, whichever
// workspace was in front when the program ended.
TEST(Desks, TheRemoteDesksTwoServerPanesComeBackAfterARestart) {
    for (const bool remote_in_front : {true, false}) {
        FilesPanes files{FilesPrefs{}};
        switch_live_desk(files, Workspace::Remote);
        ASSERT_EQ(files.panes.size(), 2u);
        files.focused = 0;
        files.go_to(Location::folder("sftp://me@one/srv"));
        files.focused = 1;
        files.go_to(Location::folder("ftp://two/pub"));
        if (!remote_in_front) switch_live_desk(files, Workspace::Files);

        FilesPrefs saved = files.to_prefs();
        saved.workspace = remote_in_front ? Workspace::Remote : Workspace::Files;
        FilesState again{saved};
        if (!remote_in_front) {
            EXPECT_EQ(again.panes.size(), 1u) << "the Files desk as it was left";
            switch_workspace(again, Workspace::Remote);
        }
        EXPECT_EQ(again.workspace, Workspace::Remote);
        ASSERT_EQ(again.panes.size(), 2u) << remote_in_front;
        EXPECT_EQ(again.panes[0].tab().place(), Location::folder("sftp://me@one/srv")) << remote_in_front;
        EXPECT_EQ(again.panes[1].tab().place(), Location::folder("ftp://two/pub")) << remote_in_front;
    }
}

// --- the toolbar ---------------------------------------------------------------------

TEST(QuickConnect, AddressesAndTheirOutcomes) {
    using K = QuickConnectPlan::Kind;
    struct Case {
        std::string text;
        K kind;
        std::optional<std::string> box;
        std::string host;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"   ", K::Nothing, std::nullopt, "", 0},
        {" host ", K::Server, std::nullopt, "host", 22},
        {"user@host:2222/data", K::Server, "sftp://user@host:2222/data", "host", 2222},
        {"ftp://files.example", K::Server, std::nullopt, "files.example", 21},
        {"\\\\nas\\share", K::Share, std::nullopt, "", 0},
        {"smb://nas/share", K::Share, std::nullopt, "", 0},
        {"bad name", K::Error, std::nullopt, "", 0},
        {"C:\\Users\\me", K::Error, std::nullopt, "", 0},
    };
    for (const Case& c : cases) {
        const QuickConnectPlan p = plan_quick_connect(c.text);
        EXPECT_EQ(p.kind, c.kind) << c.text;
        EXPECT_EQ(p.box, c.box) << c.text;
        if (c.kind == K::Server) {
            ASSERT_TRUE(p.server) << c.text;
            EXPECT_EQ(p.server->host, c.host);
            EXPECT_EQ(p.server->port, c.port);
        }
    }
    EXPECT_EQ(plan_quick_connect("bad name").error,
              "\"bad name\" isn't an address Quillaton can connect to. Try sftp://user@host/folder, ftp://host, "
              "https://host/dav or \\\\server\\share.");
    // A password typed into a failing address is not echoed.
    EXPECT_EQ(plan_quick_connect("sftp://me:secret@bad host/x").error.find("secret"), std::string::npos);
    EXPECT_EQ(hide_password("sftp://me:secret@host/x"), "sftp://me:\u2022\u2022\u2022@host/x");
    EXPECT_EQ(plan_quick_connect("me:secret@host").box, "sftp://me@host/");
    // ... and the typed password is kept for this run's sign-in, under its account.
    EXPECT_EQ(cached_password("sftp://me@host:22"), "secret");
}

TEST(QuickConnect, BoxWidthAndServerLabel) {
    EXPECT_FLOAT_EQ(quick_connect_width(999), 140.0f);
    EXPECT_FLOAT_EQ(quick_connect_width(1000), 220.0f);
    auto ftp = parse_server_path("ftp://files.example/pub");
    ASSERT_TRUE(ftp);
    EXPECT_TRUE(unencrypted_kind(ftp->kind));
    EXPECT_EQ(server_label_text(*ftp, std::nullopt), "\U0001F513 files.example");
    auto sftp = parse_server_path("sftp://me@box/");
    EXPECT_EQ(server_label_text(*sftp, std::chrono::milliseconds(12) + std::chrono::microseconds(900)),
              "\U0001F512 box \u00B7 12 ms");
}

// The Remote toolbar's server label opens the server's menu, which offers
// Save as Site… while no saved site has the
// server (same user, host and port, whatever its folder); it fills the Site
// Manager's form with a new site from the address.
TEST_F(FilesFrames, SaveAsSiteFromTheServerLabelFillsTheSiteManagersForm) {
    const std::string address = "sftp://me@127.0.0.1:9/srv/data";
    const std::string label = "\U0001F512 127.0.0.1";
    const auto menu_entry = [&]() -> const gui::DrawnControl* {
        app->remote.site_manager.reset();
        harness.frames(1);
        const gui::DrawnControl* at = control(label);
        if (!at) {
            ADD_FAILURE() << "no server label";
            return nullptr;
        }
        harness.click((at->rect.min_x + at->rect.max_x) / 2, (at->rect.min_y + at->rect.max_y) / 2);
        harness.frames(1);
        return harness.draw_log().find(gui::DrawSource::Tabs, "Save as Site…");
    };
    app->switch_workspace(Workspace::Remote);
    harness.frames(1);
    app->files.go_to(Location::folder(address));
    app->files.prefs.sites = {SavedSite{.name = "Other user", .url = "sftp://you@127.0.0.1:9/srv"}};
    const gui::DrawnControl* entry = menu_entry();
    ASSERT_TRUE(entry) << "no Save as Site… in the server menu";
    harness.click((entry->rect.min_x + entry->rect.max_x) / 2, (entry->rect.min_y + entry->rect.max_y) / 2);
    harness.frames(1);
    ASSERT_TRUE(app->remote.site_manager);
    const SiteForm& form = *app->remote.site_manager;
    EXPECT_FALSE(form.selected);
    EXPECT_EQ(form.connect.kind, 0);
    EXPECT_EQ(form.connect.server, "127.0.0.1");
    EXPECT_EQ(form.connect.port, "9");
    EXPECT_EQ(form.connect.user, "me");
    EXPECT_EQ(form.connect.folder, "/srv/data");
    EXPECT_EQ(app->files.prefs.sites.size(), 1u);  // nothing is saved until the form is

    app->files.prefs.sites.push_back(SavedSite{.name = "Mine", .url = "sftp://me@127.0.0.1:9/elsewhere"});
    EXPECT_FALSE(menu_entry());
    EXPECT_FALSE(app->remote.site_manager);
}

TEST_F(FilesFrames, TheToolbarNarrowsBelowAThousandPoints) {
    app->switch_workspace(Workspace::Remote);
    struct Case {
        float width;
        const char* files;
        float box;
    };
    for (Case c : {Case{999, "\U0001F5C0", 140}, Case{1000, "\U0001F5C0 Files", 220}}) {
        harness.resize(c.width, 700);
        harness.frames(2);
        EXPECT_TRUE(shown(c.files)) << c.width;
        const gui::DrawnControl* box = control("Quick connect");
        ASSERT_TRUE(box);
        EXPECT_FLOAT_EQ(box->rect.width(), c.box) << c.width;
    }
}

TEST_F(FilesFrames, ABadQuickConnectAddressStaysInTheBoxWithTheError) {
    app->switch_workspace(Workspace::Remote);
    app->files.quick_connect_text = "bad name";
    quick_connect(*app);
    ASSERT_TRUE(app->ops.status);
    EXPECT_TRUE(app->ops.status->error);
    EXPECT_EQ(app->files.quick_connect_text, "bad name");
    // A bare address with a user opens in the second pane, focused.
    app->files.quick_connect_text = "user@host:2222/data";
    quick_connect(*app);
    EXPECT_EQ(app->files.quick_connect_text, "sftp://user@host:2222/data");
    EXPECT_EQ(app->files.connect_pane, 1u);
    EXPECT_EQ(app->files.focused, 1u);
}

// The pane's tab strip and list are drawn (not clipped away by what the
// bar above them leaves of the clip rectangle).
TEST_F(FilesFrames, ThePaneShowsItsTabsAndItsList) {
    app->files.go_to(Location::folder("/usr"));
    ASSERT_TRUE(frames_until([&] { return !listed().empty(); }));
    harness.frames(2);
    int seen = 0;
    for (ImGuiWindow* w : harness.context()->Windows) {
        const std::string name = w->Name;
        if (name.find("/fm-tabs") == std::string::npos && name.find("/list_") == std::string::npos) continue;
        if (name.find("/body") != std::string::npos) continue;
        ++seen;
        EXPECT_FALSE(w->Hidden) << name;
        EXPECT_GT(w->DrawList->VtxBuffer.Size, 0) << name;
    }
    EXPECT_EQ(seen, 2);
}

// --- job results ------------------------------------------------------------------

TEST_F(FilesFrames, ANetworkPathCopyPutsEveryLineOnTheClipboardAndTheFirstInTheStatus) {
    auto [tx, rx] = make_channel<std::string>();
    app->files.jobs.network_path_receiver = std::move(rx);
    tx.send("\\\\nas\\a.txt\r\n\\\\nas\\b.txt\n\\\\nas\\c.txt");
    harness.frames(2);
    EXPECT_EQ(harness.clipboard(), "\\\\nas\\a.txt\r\n\\\\nas\\b.txt\n\\\\nas\\c.txt");
    ASSERT_TRUE(app->ops.status);
    EXPECT_EQ(app->ops.status->text, "Copied \\\\nas\\a.txt");
    EXPECT_FALSE(app->ops.status->error);
}

TEST_F(FilesFrames, OfTwoActionJobsEndingInOneFrameTheLaterWins) {
    auto [tx1, rx1] = make_channel<std::optional<std::string>>();
    auto [tx2, rx2] = make_channel<std::optional<std::string>>();
    auto [tx3, rx3] = make_channel<std::optional<std::string>>();
    app->places.action_receivers.push_back(std::move(rx1));
    app->places.action_receivers.push_back(std::move(rx2));
    app->places.action_receivers.push_back(std::move(rx3));
    tx1.send(std::string("first failed"));
    tx2.send(std::string("second failed"));
    tx3.send(std::nullopt);  // a job that succeeded says nothing
    harness.frames(1);
    ASSERT_TRUE(app->ops.status);
    EXPECT_EQ(app->ops.status->text, "second failed");
    EXPECT_TRUE(app->ops.status->error);
    EXPECT_TRUE(app->places.action_receivers.empty());
}

TEST_F(FilesFrames, OnlyTheDialogsOwnConnectionTouchesTheDialog) {
    FilesJobs& jobs = app->files.jobs;
    auto [dtx, drx] = make_channel<ConnectResult>();
    auto [otx, orx] = make_channel<ConnectResult>();
    const auto dialog_job = jobs.add_connection(std::move(drx), std::nullopt);
    jobs.add_connection(std::move(orx), std::nullopt);
    jobs.connect_dialog = ConnectDialog{.job = dialog_job, .busy = true, .save = true,
                                        .site = SavedSite{.name = "unverified", .url = "sftp://me@dialog/"}};
    // Another connection ending while the dialog is open leaves it alone.
    otx.send(ConnectedTo{dir.str()});
    harness.frames(1);
    ASSERT_TRUE(jobs.connect_dialog);
    EXPECT_TRUE(app->files.prefs.sites.empty());
    // The dialog's own failure shows in it, not in the status line.
    app->ops.status.reset();
    dtx.send(ConnectFailed{"The server refused the key."});
    harness.frames(1);
    ASSERT_TRUE(jobs.connect_dialog);
    EXPECT_EQ(jobs.connect_dialog->error, "The server refused the key.");
    EXPECT_FALSE(jobs.connect_dialog->busy);
    EXPECT_FALSE(app->ops.status);
}

TEST_F(FilesFrames, AShareConnectedTwiceIsSavedOnce) {
    FilesJobs& jobs = app->files.jobs;
    for (int i = 0; i < 2; ++i) {
        auto [tx, rx] = make_channel<ConnectResult>();
        jobs.connect_dialog = ConnectDialog{.job = jobs.add_connection(std::move(rx), std::nullopt), .save = true};
        tx.send(ConnectedTo{dir.str()});
        harness.frames(1);
        EXPECT_FALSE(jobs.connect_dialog);
    }
    EXPECT_EQ(app->files.prefs.servers, (std::vector<std::string>{dir.str()}));
    EXPECT_EQ(*app->files.tab().place().dir, dir.str());
}

TEST(JobResults, ASavedSiteIsReplacedOnlyWhileItIsStillTheOneOpened) {
    const SavedSite a{.name = "a", .url = "sftp://a/"}, b{.name = "b", .url = "sftp://b/"};
    const SavedSite edited{.name = "a2", .url = "sftp://a2/"};
    struct Case {
        std::vector<SavedSite> sites;
        std::vector<SavedSite> expect;
    };
    const Case cases[] = {
        {{a, b}, {edited, b}},     // unchanged: replaced in place
        {{b}, {b, edited}},        // site 0 is now another one: appended
        {{}, {edited}},            // the list shrank: appended
    };
    for (const Case& c : cases) {
        std::vector<SavedSite> sites = c.sites;
        save_dialog_site(sites, ConnectDialog{.save = true, .site = edited, .editing = 0, .editing_site = a});
        EXPECT_EQ(sites, c.expect);
    }
    EXPECT_EQ(first_line("one\r\ntwo"), "one");
    EXPECT_EQ(first_line("only"), "only");
}

// --- outcomes of the windows --------------------------------------------------------

TEST(Outcomes, AGroupRenameMovesTheGroupAndWhatIsInsideItOnly) {
    std::vector<SavedSite> sites{{.name = "1", .group = "Clients"}, {.name = "2", .group = "Clients/Acme"},
                                 {.name = "3", .group = "ClientsOld"}, {.name = "4", .group = ""}};
    EXPECT_EQ(rename_site_group(sites, "Clients", " /Customers/ "), "Customers");
    EXPECT_EQ(sites[0].group, "Customers");
    EXPECT_EQ(sites[1].group, "Customers/Acme");
    EXPECT_EQ(sites[2].group, "ClientsOld");
    EXPECT_EQ(sites[3].group, "");
    rename_site_group(sites, "Customers", " / ");  // an empty name lifts the inner groups up
    EXPECT_EQ(sites[1].group, "Acme");
    EXPECT_EQ(site_group_names({{.group = "b"}, {.group = "A"}, {.group = "b"}}), (std::vector<std::string>{"A", "b"}));
}

TEST(Outcomes, ThePasswordGoesWithTheLastSiteOfItsAccount) {
    struct Case {
        std::vector<std::string> urls;
        bool forgotten;
    };
    const Case cases[] = {
        {{"sftp://me@host/a", "sftp://me@host/b"}, false},   // another folder, same account
        {{"sftp://me@host/a", "sftp://me@host:22/"}, false}, // the default port written out
        {{"sftp://me@host/a", "sftp://you@host/a"}, true},   // another user
        {{"sftp://me@host/a", "ftp://me@host/a"}, true},     // another scheme
        {{"sftp://me@host/a"}, true},
    };
    for (const Case& c : cases) {
        std::vector<SavedSite> sites;
        for (const auto& u : c.urls) sites.push_back(SavedSite{.url = u, .group = "G"});
        std::vector<KeychainAccount> forgotten;
        EXPECT_EQ(delete_saved_site(sites, 0, [&](const KeychainAccount& a) { forgotten.push_back(a); }), "G");
        EXPECT_EQ(!forgotten.empty(), c.forgotten) << c.urls.back();
    }
    std::vector<SavedSite> none;
    EXPECT_FALSE(delete_saved_site(none, 0, nullptr));
}

TEST(Outcomes, RemovingAnAppOutsideTheWorkingListChangesNothing) {
    std::vector<UserApp> apps{{.name = "a"}, {.name = "b"}};
    EXPECT_FALSE(remove_working_app(apps, 2));
    EXPECT_EQ(apps.size(), 2u);
    EXPECT_TRUE(remove_working_app(apps, 0));
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].name, "b");
}

TEST_F(FilesFrames, OpenOnAScannedArchiveBrowsesItOnlyOnThisComputer) {
    struct Case {
        std::string path;
        bool folder;
        ScanOpen expect;
    };
    const Case cases[] = {
        {"/data/photos", true, ScanOpen::Browse},
        {"/data/backup.tar.gz", false, ScanOpen::Browse},
        {"sftp://me@host/backup.zip", false, ScanOpen::OpenFile},
        {"/data/notes.txt", false, ScanOpen::OpenFile},
    };
    for (const Case& c : cases) EXPECT_EQ(scan_open_kind(scan_item_facts(*app, c.path, c.folder)), c.expect) << c.path;
}

// --- what reaches a pane ----------------------------------------------------------

// The application's frames with a menu or a modal window of the test's own
// drawn over the page, and the entry's place where the test clicks it.
struct WithWindowOver final : gui::Application {
    App& app;
    ImVec2 at;
    bool modal = false;
    bool open = false;
    WithWindowOver(App& a, ImVec2 where, bool is_modal) : app(a), at(where), modal(is_modal) {}
    void update(gui::Frame& frame) override {
        app.update(frame);
        if (!open) return;
        if (!ImGui::IsPopupOpen("over-pane")) ImGui::OpenPopup("over-pane");
        ImGui::SetNextWindowPos(at);
        ImGui::SetNextWindowSize(ImVec2(200, 120));
        if (modal ? ImGui::BeginPopupModal("over-pane", nullptr, ImGuiWindowFlags_NoTitleBar)
                  : ImGui::BeginPopup("over-pane")) {
            ImGui::Button("entry", ImVec2(180, 90));
            ImGui::EndPopup();
        }
    }
    void save(SettingsStore&) override {}
};

// The middle of pane `i`'s list, as drawn in the last frame.
ImVec2 pane_middle(ImGuiContext* context, std::size_t i) {
    std::vector<ImGuiWindow*> lists;
    for (ImGuiWindow* w : context->Windows) {
        const std::string name = w->Name;
        if (w->Active && name.find("/list_") != std::string::npos && name.find("/body") == std::string::npos &&
            name.find("/list_", name.find("/list_") + 1) == std::string::npos)
            lists.push_back(w);
    }
    std::sort(lists.begin(), lists.end(), [](ImGuiWindow* a, ImGuiWindow* b) { return a->Pos.x < b->Pos.x; });
    if (i >= lists.size()) return ImVec2(-1, -1);
    return ImVec2(lists[i]->Pos.x + lists[i]->Size.x / 2, lists[i]->Pos.y + lists[i]->Size.y * 0.6f);
}

// With the left pane focused, a press in a menu or a modal window lying
// over the right pane stays with that window: the left pane keeps the
// focus, so the menu's command acts on it. A press on the right pane
// itself still focuses it.
TEST_F(FilesFrames, APressThatAWindowOverThePaneTakesLeavesTheFocus) {
    app->files.set_split(Split::Vertical);
    harness.frames(3);
    const ImVec2 right = pane_middle(harness.context(), 1);
    ASSERT_GT(right.x, 640.0f);
    for (bool modal : {false, true}) {
        WithWindowOver over(*app, ImVec2(right.x - 100, right.y - 60), modal);
        harness.set_app(&over);
        app->files.focus_pane(0);
        over.open = true;
        harness.frames(3);
        harness.click(right.x, right.y);
        harness.frames(2);
        EXPECT_EQ(app->files.focused, 0u) << (modal ? "modal window" : "menu");
        over.open = false;
        harness.frames(2);
        harness.set_app(app.get());
    }
    harness.click(right.x, right.y);
    harness.frames(1);
    EXPECT_EQ(app->files.focused, 1u);
}

// Escape closes the menu over the list and goes no further: the list keeps
// its selection. A second Escape reaches the list.
TEST_F(FilesFrames, EscapeClosesAMenuAndLeavesTheSelectionUnderIt) {
    testing::write_file(dir.path() / "a.txt", 1);
    app->files.go_to(Location::folder(dir.str()));
    ASSERT_TRUE(frames_until([&] { return listed().size() == 1; }));
    app->files.tab().selection = {"a.txt"};
    app->files.lists_have_keys = true;
    WithWindowOver over(*app, ImVec2(400, 300), false);
    harness.set_app(&over);
    over.open = true;
    harness.frames(2);
    ASSERT_TRUE(ImGui::IsPopupOpen("over-pane", ImGuiPopupFlags_AnyPopupId));
    over.open = false;
    harness.key(gui::Key::Escape);
    harness.frames(2);
    EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
    EXPECT_EQ(app->files.tab().selection, std::set<std::string>{"a.txt"});
    harness.key(gui::Key::Escape);
    harness.frames(1);
    EXPECT_TRUE(app->files.tab().selection.empty());
    harness.set_app(app.get());
}

// The tab's ✖ closes its tab, and "+" opens a new one, in a single pane of
// four tabs and in the right pane alike.
TEST_F(FilesFrames, TheTabsCloseButtonAndPlusAct) {
    auto tab_row = [&](std::size_t pane) -> std::optional<Rect> {
        std::vector<ImGuiWindow*> strips;
        for (ImGuiWindow* w : harness.context()->Windows)
            if (w->Active && std::string(w->Name).find("/fm-tabs") != std::string::npos) strips.push_back(w);
        std::sort(strips.begin(), strips.end(), [](ImGuiWindow* a, ImGuiWindow* b) { return a->Pos.x < b->Pos.x; });
        if (pane >= strips.size() || !strips[pane]->ParentWindow) return std::nullopt;
        const ImGuiWindow* p = strips[pane]->ParentWindow;
        return Rect{p->Pos.x, strips[pane]->Pos.y, p->Pos.x + p->Size.x, strips[pane]->Pos.y + strips[pane]->Size.y};
    };
    auto click_plus = [&](std::size_t pane) {
        harness.frames(2);
        const auto row = tab_row(pane);
        ASSERT_TRUE(row);
        const float left = row->min_x + plus_button_left(row->width(), app->files.panes[pane].tabs.size());
        harness.click(left + 13, row->min_y + 17);
        harness.frames(2);
    };
    for (int i = 0; i < 3; ++i) app->files.open_in_new_tab(app->files.tab().place());
    ASSERT_EQ(app->files.pane().tabs.size(), 4u);
    click_plus(0);
    EXPECT_EQ(app->files.panes[0].tabs.size(), 5u) << "+ of a single pane of four tabs";
    // The ✖ of the current tab.
    const std::size_t open_tabs = app->files.panes[0].tabs.size();
    harness.frames(1);
    const gui::DrawnControl* x =
        harness.draw_log().find(gui::DrawSource::Tabs, fmt::format("tab-x 0 {}", app->files.pane().current));
    ASSERT_TRUE(x);
    const Rect r = x->rect;
    harness.click((r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2);
    harness.frames(2);
    EXPECT_EQ(app->files.panes[0].tabs.size(), open_tabs - 1) << "the tab's close button";

    app->files.set_split(Split::Vertical);
    harness.frames(2);
    ASSERT_EQ(app->files.panes.size(), 2u);
    const std::size_t before = app->files.panes[1].tabs.size();
    click_plus(1);
    EXPECT_EQ(app->files.panes[1].tabs.size(), before + 1) << "+ of the right pane";
}

// --- a small window ----------------------------------------------------------

// At 700 by 450 with two panes, and at 1400 by 900, each pane's filter box
// and tabs lie inside the pane, the tabs on one line with the current one in
// view; Ctrl+L shows the typed path over the whole bar where the path has no
// room.
TEST_F(FilesFrames, TwoPanesKeepTheirBarsFilterTabsAndTypedPathInsideThemWhenSmall) {
    testing::write_file(dir.path() / "notes.txt", 1);
    std::filesystem::create_directories(dir.path() / "sub");
    for (auto [width, height] : {std::pair{1400.0f, 900.0f}, std::pair{700.0f, 450.0f}}) {
        harness.resize(width, height);
        app->files.set_split(Split::Vertical);
        for (std::size_t pane : {1u, 0u}) {
            app->files.focus_pane(pane);
            app->files.go_to(Location::folder(dir.str()));
            while (app->files.pane().tabs.size() < 6) app->files.open_in_new_tab(Location::folder(dir.str()));
            app->files.pane().current = 5;
        }
        harness.frames(3);
        const std::string at = fmt::format("{}x{}", width, height);
        const gui::DrawLog& log = harness.draw_log();
        for (std::size_t pane : {0u, 1u}) {
            const gui::DrawnControl* area = log.find(gui::DrawSource::PaneBar, fmt::format("pane {}", pane));
            ASSERT_TRUE(area) << at;
            const Rect p = area->rect;
            EXPECT_LE(p.max_x, width) << at;
            const gui::DrawnControl* filter = log.find(gui::DrawSource::PaneBar, fmt::format("filter {}", pane));
            ASSERT_TRUE(filter) << at;
            EXPECT_GE(filter->rect.width(), 100.0f) << "the filter of pane " << pane << " at " << at;
            EXPECT_GE(filter->rect.min_x, p.min_x) << at;
            EXPECT_LE(filter->rect.max_x, p.max_x) << at;
            float first_top = -1;
            for (std::size_t t = 0; t < 6; ++t) {
                const gui::DrawnControl* tab = log.find(gui::DrawSource::Tabs, fmt::format("tab {} {}", pane, t));
                ASSERT_TRUE(tab) << t << " at " << at;
                if (t == 0) first_top = tab->rect.min_y;
                EXPECT_FLOAT_EQ(tab->rect.min_y, first_top) << "tab " << t << " of pane " << pane << " at " << at;
            }
            const gui::DrawnControl* current = log.find(gui::DrawSource::Tabs, fmt::format("tab {} 5", pane));
            ASSERT_TRUE(current) << at;
            EXPECT_GE(current->rect.min_x, p.min_x) << "the current tab of pane " << pane << " at " << at;
            EXPECT_LE(current->rect.max_x, p.max_x) << "the current tab of pane " << pane << " at " << at;
        }
        // A current tab with tabs after it: they stay on its line too.
        app->files.panes[0].current = 1;
        harness.frames(2);
        for (std::size_t t = 0; t < 4; ++t) {
            const gui::DrawnControl* tab = harness.draw_log().find(gui::DrawSource::Tabs, fmt::format("tab 0 {}", t));
            const gui::DrawnControl* first = harness.draw_log().find(gui::DrawSource::Tabs, "tab 0 0");
            ASSERT_TRUE(tab && first) << t << " at " << at;
            EXPECT_FLOAT_EQ(tab->rect.min_y, first->rect.min_y) << "tab " << t << " after the current one at " << at;
        }
        // Ctrl+L in the focused left pane.
        app->files.focus_pane(0);
        harness.key(gui::Key::L, gui::kCtrl);
        harness.frames(2);
        const gui::DrawnControl* pane0 = harness.draw_log().find(gui::DrawSource::PaneBar, "pane 0");
        ASSERT_TRUE(pane0);
        const Rect p = pane0->rect;
        const gui::DrawnControl* typed = harness.draw_log().find(gui::DrawSource::PaneBar, "path-box 0");
        if (!typed) typed = harness.draw_log().find(gui::DrawSource::PaneBar, "path 0");
        ASSERT_TRUE(typed) << "the typed path at " << at;
        EXPECT_GE(typed->rect.width(), std::min(200.0f, 0.5f * p.width())) << at;
        EXPECT_GE(typed->rect.min_x, p.min_x) << at;
        EXPECT_LE(typed->rect.max_x, p.max_x) << at;
        EXPECT_TRUE(app->files.typed_path) << at;
        harness.key(gui::Key::Escape);
        harness.frames(1);
    }
}

// --- the copy progress panel ----------------------------------------------------------

// A running copy shows its panel in the status bar: the bar with "{} of {}",
// "Paused · …" while paused, Pause and Stop inside the window even when it
// is narrow and the title long.
TEST_F(FilesFrames, ARunningCopyShowsItsPanelWithItsButtonsInsideTheWindow) {
    for (float width : {1280.0f, 700.0f}) {
        harness.resize(width, 450);
        auto control = std::make_shared<TransferControl>();
        control->total_bytes = 2'000'000'000;
        control->bytes_done = 500'000'000;
        auto [tx, rx] = make_channel<FileOpReport>();
        app->ops.running = RunningFileOp{std::move(rx), "Copying 2 items to a folder with a rather long name on the Desktop", control};
        harness.frames(2);
        auto shown = [&](std::string_view text) { return harness.draw_log().find(gui::DrawSource::FileOps, text); };
        EXPECT_TRUE(shown(fmt::format("{} of {}", format_size(500'000'000), format_size(2'000'000'000)))) << width;
        for (const char* button : {"Stop", "Pause"}) {
            const gui::DrawnControl* b = shown(button);
            ASSERT_TRUE(b) << button << " at " << width;
            EXPECT_LE(b->rect.max_x, width) << button << " at " << width;
        }
        control->paused = true;
        harness.frames(1);
        bool paused_text = false;
        for (const auto& d : harness.draw_log().all())
            paused_text = paused_text || (d.source == gui::DrawSource::FileOps && d.text.starts_with("Paused \u00B7 "));
        EXPECT_TRUE(paused_text) << width;
        EXPECT_TRUE(shown("Resume")) << width;
        app->ops.running.reset();
        harness.frames(1);
    }
}

using testing::tooltip_shows;

// A name of 255 bytes, the longest a file system takes, is shortened in
// its middle with "…" in the Details and Columns layouts and in the
// Columns layout's details of the selected item, its end kept, rather than
// cut at the column's edge.
TEST_F(FilesFrames, ALongNameGivesWayInItsMiddleWithAnEllipsis) {
    const std::string long_name = "long-" + std::string(244, 'x') + "-E.txt";
    ASSERT_EQ(long_name.size(), 255u);
    testing::write_file(dir.path() / long_name, 10);
    app->files.go_to(Location::folder(dir.str()));
    ASSERT_TRUE(frames_until([&] { return listed() == std::vector<std::string>{long_name}; }));
    for (const FView mode : {FView::Details, FView::Columns}) {
        SCOPED_TRACE(static_cast<int>(mode));
        app->files.pane().view = mode;
        harness.frames(3);
        // The list's body, where only the rows are drawn.
        std::optional<Rect> body;
        for (const ImGuiWindow* w : harness.context()->Windows)
            if (const std::string_view n(w->Name); w->WasActive && n.substr(n.rfind('/') + 1).starts_with("body_"))
                body = Rect{w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y};
        ASSERT_TRUE(body);
        EXPECT_TRUE(testing::glyph_drawn(*harness.context(), 0x2026, *body)) << "the name is cut without \u201C\u2026\u201D";
        if (mode != FView::Columns) continue;
        // Selected, the item's details right of the columns show its name
        // in bold, shortened the same way.
        app->files.tab().selection = {long_name};
        app->files.tab().focused_name = long_name;
        harness.frames(3);
        const Rect details{body->max_x, body->min_y, 10000, body->max_y};  // right of the folder's column
        EXPECT_TRUE(testing::glyph_drawn(*harness.context(), 0x2026, details)) << "the details cut the name at their edge";
    }
}

// Hovers say what the control does: a tab's ✖ closes it, and Stop tells
// that the file being copied is left out.
TEST_F(FilesFrames, TheTabCloseAndStopHoversSayWhatTheyDo) {
    app->files.open_in_new_tab(app->files.tab().place());
    harness.frames(2);
    const gui::DrawnControl* x =
        harness.draw_log().find(gui::DrawSource::Tabs, fmt::format("tab-x 0 {}", app->files.pane().current));
    ASSERT_TRUE(x);
    const Rect r = x->rect;
    // Coming from the tab's name, every frame over it.
    harness.move_mouse(r.min_x - 60, (r.min_y + r.max_y) / 2);
    harness.frames(2);
    harness.move_mouse((r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2);
    for (int i = 0; i < 4; ++i) {
        harness.frames(1);
        if (i > 0) {
            EXPECT_TRUE(tooltip_shows(harness, "Close tab (Ctrl+W)", false)) << i;
        }
    }

    auto control = std::make_shared<TransferControl>();
    control->total_bytes = 2'000'000;
    auto [tx, rx] = make_channel<FileOpReport>();
    app->ops.running = RunningFileOp{std::move(rx), "Copying 2 items", control};
    harness.frames(2);
    const gui::DrawnControl* stop = harness.draw_log().find(gui::DrawSource::FileOps, "Stop");
    ASSERT_TRUE(stop);
    const Rect s = stop->rect;
    harness.move_mouse((s.min_x + s.max_x) / 2, (s.min_y + s.max_y) / 2);
    harness.frames(3);
    EXPECT_TRUE(tooltip_shows(harness, "Stop now: the file being copied is left out; what's done so far stays (Undo removes it)", true));
    app->ops.running.reset();
    harness.frames(1);
}

// The batch rename window, opened with F2 on two items and closed by its
// Rename button or by Enter: the list has the keys again at once, so
// Ctrl+Z takes the batch back without a click. With the dock open under
// the window, the click on Rename lands over the dock, which must not take
// the keys for it.
TEST_F(FilesFrames, CtrlZRightAfterTheBatchRenameWindowClosesUndoesTheBatch) {
    namespace fs = std::filesystem;
    app->files.go_to(Location::folder(dir.str()));
    const struct {
        bool by_enter, dock;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto [by_enter, dock] : cases) {
        SCOPED_TRACE(fmt::format("by {}, dock {}", by_enter ? "Enter" : "click", dock ? "open" : "closed"));
        app->files.prefs.dock.open = dock;
        app->files.prefs.dock.maximised = dock;
        testing::write_file(dir.path() / "a.jpg", 1);
        testing::write_file(dir.path() / "b.jpg", 1);
        ASSERT_TRUE(frames_until([&] { return listed() == std::vector<std::string>{"a.jpg", "b.jpg"}; }));
        app->files.tab().selection = {"a.jpg", "b.jpg"};
        app->files.tab().pending_focus = "a.jpg";
        harness.frames(2);
        harness.key(gui::Key::F2);
        harness.frames(3);
        ASSERT_TRUE(app->item_commands.batch_rename) << by_enter;
        harness.type("jpg");
        harness.frames(2);
        app->item_commands.batch_rename->replace = "png";
        app->item_commands.batch_rename->include_ext = true;
        harness.frames(2);
        ASSERT_EQ(app->item_commands.batch_rename->find, "jpg") << by_enter;
        if (by_enter) {
            harness.key(gui::Key::Enter);
        } else {
            auto button = testing::drawn_in_window(harness, "batch-rename", "Rename");
            ASSERT_TRUE(button);
            const float x = (button->min_x + button->max_x) / 2, y = (button->min_y + button->max_y) / 2;
            if (dock) {
                const ImGuiWindow* under = nullptr;
                for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
                    if (w->Active && std::string_view(w->Name).find("files-dock") != std::string_view::npos) under = w;
                ASSERT_TRUE(under);
                ASSERT_TRUE(under->Rect().Contains(ImVec2(x, y))) << "the Rename button doesn't lie over the dock";
            }
            harness.click(x, y);
        }
        ASSERT_TRUE(frames_until([&] { return !app->item_commands.batch_rename && !app->ops.running; })) << by_enter;
        ASSERT_TRUE(fs::exists(dir.path() / "a.png")) << by_enter;
        harness.key(gui::Key::Z, gui::kCtrl);
        EXPECT_TRUE(frames_until([&] { return fs::exists(dir.path() / "a.jpg") && !app->ops.running; })) << by_enter;
        EXPECT_FALSE(fs::exists(dir.path() / "a.png")) << by_enter;
        fs::remove(dir.path() / "a.jpg");
        fs::remove(dir.path() / "b.jpg");
        fs::remove(dir.path() / "a.png");
        fs::remove(dir.path() / "b.png");
        ASSERT_TRUE(frames_until([&] { return listed().empty(); }));
    }
}

// The filter box and the Rename box of the list take the editing keys:
// Ctrl+A selects the whole text, Shift+Home and Shift+End to either end,
// and what is typed then replaces it.
TEST_F(FilesFrames, TheListsTextBoxesSelectWithCtrlAAndShiftHomeOrEnd) {
    testing::write_file(dir.path() / "minutes 2024-03.txt", 1);
    app->files.go_to(Location::folder(dir.str()));
    ASSERT_TRUE(frames_until([&] { return listed().size() == 1; }));
    const gui::Mods shift{.shift = true};
    const struct {
        std::vector<std::pair<gui::Key, gui::Mods>> keys;
        std::string typed, expected;
    } cases[] = {
        {{{gui::Key::A, gui::kCtrl}}, "notes.md", "notes.md"},
        {{{gui::Key::End, {}}, {gui::Key::Home, shift}}, "x", "x"},
        {{{gui::Key::Home, {}}, {gui::Key::End, shift}}, "y", "y"},
    };
    auto keys = [&](const auto& list) {
        for (const auto& [key, mods] : list) {
            harness.key(key, mods);
            harness.frames(2);
        }
    };
    for (const auto& c : cases) {
        // The filter box.
        harness.key(gui::Key::F, gui::kCtrl);
        harness.frames(2);
        harness.type("minutes");
        harness.frames(2);
        ASSERT_EQ(app->files.pane().filter, "minutes");
        keys(c.keys);
        harness.type(c.typed);
        harness.frames(2);
        EXPECT_EQ(app->files.pane().filter, c.expected) << "filter box";
        harness.key(gui::Key::Escape);
        harness.frames(2);
        app->files.pane().filter.clear();
        harness.frames(2);
        // The Rename box, with the list's item chosen.
        app->files.tab().selection = {"minutes 2024-03.txt"};
        app->files.tab().pending_focus = "minutes 2024-03.txt";
        harness.frames(2);
        harness.key(gui::Key::F2);
        harness.frames(3);
        ASSERT_TRUE(app->ops.rename) << c.expected;
        keys(c.keys);
        harness.type(c.typed);
        harness.frames(2);
        EXPECT_EQ(app->ops.rename->text, c.expected) << "rename box";
        harness.key(gui::Key::Escape);
        harness.frames(2);
        ASSERT_FALSE(app->ops.rename);
    }
}

TEST_F(FilesFrames, RenameWhenReadyWaitsForTheFocusAndGivesWayToADialog) {
    testing::write_file(dir.path() / "a.txt", 1);
    app->files.go_to(Location::folder(dir.str()));
    ASSERT_TRUE(frames_until([&] { return listed().size() == 1; }));
    struct Case {
        bool dialog;
        bool renames;
    };
    for (Case c : {Case{true, false}, Case{false, true}}) {
        app->ops.rename.reset();
        app->ops.confirm_open = c.dialog;
        Tab& tab = app->files.tab();
        tab.rename_after_focus = true;
        tab.pending_focus = "a.txt";  // not focused yet: nothing happens
        tab.focused_name.reset();
        ASSERT_TRUE(frames_until([&] { return !app->files.tab().pending_focus; }));
        harness.frames(1);
        EXPECT_FALSE(app->files.tab().rename_after_focus) << c.dialog;
        EXPECT_EQ(app->ops.rename.has_value(), c.renames) << c.dialog;
    }
    app->ops.confirm_open = false;
}

}  // namespace
}  // namespace quill
