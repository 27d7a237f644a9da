// The application shell driven through the headless harness: workspace
// keys, F1 regions, palettes, the toolbar, construction and the save.
#include <gtest/gtest.h>

#include <algorithm>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <sys/types.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include "app/frames_until.hpp"
#include "support/paused_child.hpp"
#include "support/scoped_env.hpp"
#include "app/app.hpp"
#include "app/commands/batch_rename.hpp"
#include "app/commands/rename_journal.hpp"
#include "app/commands/undo_redo.hpp"
#include "app/shell/help.hpp"
#include "gui/theme.hpp"
#include "app/shell/toolbar.hpp"
#include "gui/widgets.hpp"
#include "gui/fonts.hpp"
#include "gui/harness.hpp"
#include "settings/datafolder.hpp"
#include "settings/store.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using gui::Key;

// A private settings folder, a store in it and a harness.
// Where the last frame drew the toolbar: the first help region a frame
// registers.
Rect toolbar_rect(const App& app) {
    EXPECT_FALSE(app.help_regions.empty());
    if (app.help_regions.empty()) return {};
    return app.help_regions.front().rect;
}

// A scan record that counts as running (its progress is not done).
RunningScan a_running_scan() {
    RunningScan scan;
    scan.progress = std::make_shared<ScanProgress>();
    return scan;
}

// The scan of `path` runs, or ran already and gave the analysis on show (a
// folder that does not exist is done with at once).
bool scan_started_for(const App& app, const std::string& path) {
    if (app.analysis.scan) return app.analysis.scan->path == path;
    return app.analysis.current.tree && app.analysis.current.root_path == path;
}

class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quill-app-test-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        ::setenv("APPDATA", dir_.c_str(), 1);
        for (const char* v : {"VORNIK_SYNTHETIC", "VORNIK_FILTER", "VORNIK_FILTER_ONLY", "GTK_THEME"}) ::unsetenv(v);
        store_ = SettingsStore::open(dir_ + "/store-folder");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    App& start(AppStart s = {}) {
        s.store = &store_;
        app_ = App::create(s);
        app_->admin.actions.write_mode = [this](AdminMode m) { written_modes.push_back(m); };
        app_->admin.actions.relaunch = [] { return Result<void>(fail("refused")); };
        app_->admin.prompt_pending = false;
        h_.set_app(app_.get());
        h_.frames(2);
        return *app_;
    }

    // Centre of the n-th workspace switcher button (0 Files, 1 Remote, 2 Analysis).
    std::pair<float, float> switcher_button(int n, float window_width = 1280) {
        auto labels = switcher_labels(switcher_compact(window_width));
        const char* texts[] = {labels.files, labels.remote, labels.analysis};
        ImGui::SetCurrentContext(h_.context());
        ImFont* font = gui::fonts().regular;
        const ImGuiStyle& st = ImGui::GetStyle();
        float x = st.WindowPadding.x;
        float w = 0;
        for (int i = 0; i <= n; ++i) {
            std::string t = gui::label(texts[i]);
            w = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0, t.c_str()).x + st.FramePadding.x * 2;
            if (i < n) x += w;
        }
        const Rect r = toolbar_rect(*app_);
        return {x + w / 2, (r.min_y + r.max_y) / 2};
    }

    // The help page F1 opens with the pointer at (x, y).
    std::string f1_at(App& app, float x, float y) {
        app.help = HelpState{};
        h_.move_mouse(x, y);
        h_.frame();
        h_.key(Key::F1);
        h_.frame();
        return app.help.open ? app.help.last_request : std::string("(nothing)");
    }

    std::string dir_;
    SettingsStore store_;
    gui::Harness h_;
    std::unique_ptr<App> app_;
    std::vector<AdminMode> written_modes;
};

TEST_F(Shell, AStartAfterACutShortBatchRenamePutsItsItemsBackAndSaysSo) {
    // A batch rename was killed with its first item under its temporary name.
    const fs::path items = fs::path(dir_) / "items", data = fs::path(dir_) / "Quillaton" / "data";
    fs::create_directories(items);
    std::ofstream(items / ".vornik-rename-77-0") << "a";
    std::ofstream(items / "c.txt") << "c";
    const RenameJournal journal{77,
                                {{items.string(), "a.txt", ".vornik-rename-77-0", "b.txt"},
                                 {items.string(), "c.txt", ".vornik-rename-77-1", "d.txt"}}};
    ASSERT_TRUE(write_rename_journal(data.string(), journal));
    App& app = start();
    ASSERT_TRUE(app.ops.status);
    EXPECT_EQ(app.ops.status->text, "Quillaton was stopped during a batch rename. 1 item got its old name back.");
    EXPECT_FALSE(app.ops.status->error);
    std::ifstream back(items / "a.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), "a");
    EXPECT_EQ(std::distance(fs::directory_iterator(items), fs::directory_iterator()), 2);
    // The journal went, and the next batch writes its own there.
    EXPECT_EQ(app.item_commands.rename_journal_folder, data.string());
    for (const auto& e : fs::directory_iterator(data)) EXPECT_FALSE(e.path().extension() == ".journal") << e.path();
}

TEST_F(Shell, AStartAfterAKilledUndoOfABatchRenameFinishesItAndSaysSo) {
    // 200 items renamed f{i} -> g{i}; the Undo is killed with 50 of them
    // back under their old names and the rest hidden.
    const fs::path items = fs::path(dir_) / "items", data = fs::path(dir_) / "Quillaton" / "data";
    fs::create_directories(items);
    std::vector<RenamePair> pairs;
    for (int i = 0; i < 200; ++i) {
        std::ofstream(items / ("f" + std::to_string(i))) << i;
        pairs.push_back({(items / ("f" + std::to_string(i))).string(), "g" + std::to_string(i)});
    }
    const BatchResult renamed = batch_rename_apply(pairs, {data.string(), {}});
    ASSERT_TRUE(renamed.ok) << renamed.text;
    {
        testing::PausedChild child([&](const std::function<void()>& pause) {
            auto [tx, rx] = make_channel<FileOpReport>();
            JobContext context;
            context.report = std::move(tx);
            const BatchRenameRun run{data.string(), [&](BatchMoment moment, std::size_t index) {
                                         if (moment == BatchMoment::ToNewName && index == 50) pause();
                                     }};
            undo_redo_job(UndoRecord{"Rename", renamed.steps}, false, run, std::make_shared<OpSteps>(), std::move(context));
            return 0;
        });
        ASSERT_TRUE(child.paused());
        child.kill();
    }
    App& app = start();
    ASSERT_TRUE(app.ops.status);
    EXPECT_EQ(app.ops.status->text, "Quillaton was stopped while undoing a batch rename. 150 items got their old names back.");
    EXPECT_FALSE(app.ops.status->error);
    std::size_t at_old = 0, count = 0;
    for (const auto& e : fs::directory_iterator(items)) {
        ++count;
        int i = -1;
        std::ifstream(e.path()) >> i;
        at_old += e.path().filename() == "f" + std::to_string(i);
    }
    EXPECT_EQ(count, 200u);
    EXPECT_EQ(at_old, 200u);
    for (const auto& e : fs::directory_iterator(data)) EXPECT_FALSE(e.path().extension() == ".journal") << e.path();
}

TEST_F(Shell, CtrlDigitsSwitchWorkspacesOncePerFrame) {
    App& app = start();
    ASSERT_EQ(app.workspace(), Workspace::Files);
    h_.key(Key::Num2, gui::kCtrl);
    h_.frame();
    EXPECT_EQ(app.workspace(), Workspace::Remote);
    EXPECT_EQ(app.files.desk, Workspace::Remote);
    h_.key(Key::Num2, gui::kCtrl);  // already there: nothing changes
    h_.frame();
    EXPECT_EQ(app.workspace(), Workspace::Remote);
    h_.key(Key::Num3, gui::kCtrl);
    h_.frame();
    EXPECT_EQ(app.workspace(), Workspace::Analysis);

    // Ctrl+1 and Ctrl+3 together: Files wins and both presses are used up.
    h_.key(Key::Num1, gui::kCtrl);
    h_.key(Key::Num3, gui::kCtrl);
    h_.frame();
    EXPECT_EQ(app.workspace(), Workspace::Files);
    for (const auto& p : h_.last_input().presses) EXPECT_TRUE(p.consumed);

    // Without Ctrl the digits are not workspace keys.
    h_.key(Key::Num3);
    h_.frame();
    EXPECT_EQ(app.workspace(), Workspace::Files);
}

TEST_F(Shell, WorkspaceKeysWaitWhileACommandWindowAsksOrATextBoxHasFocus) {
    App& app = start();
    app.ops.rename_open = true;
    h_.key(Key::Num3, gui::kCtrl);
    h_.frame();
    EXPECT_EQ(app.workspace(), Workspace::Files);
    ASSERT_EQ(h_.last_input().presses.size(), 1u);
    EXPECT_FALSE(h_.last_input().presses[0].consumed);
    app.ops.rename_open = false;

    // In Storage Analysis, give the folder box the keyboard, then press Ctrl+1.
    app.switch_workspace(Workspace::Analysis);
    h_.frames(2);
    const Rect r = toolbar_rect(app);
    h_.click(r.width() / 2, (r.min_y + r.max_y) / 2);
    h_.frame();
    ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    h_.key(Key::Num1, gui::kCtrl);
    h_.frame();
    EXPECT_EQ(app.workspace(), Workspace::Analysis);
    EXPECT_FALSE(h_.last_input().presses[0].consumed);
}

TEST_F(Shell, F1OverTheToolbarOpensItsPagePerWorkspace) {
    App& app = start();
    const float y = (toolbar_rect(app).min_y + toolbar_rect(app).max_y) / 2;
    EXPECT_EQ(f1_at(app, 640, y), "views/file-manager.md");
    app.switch_workspace(Workspace::Remote);
    h_.frame();
    EXPECT_EQ(f1_at(app, 640, y), "views/file-manager.md");
    app.switch_workspace(Workspace::Analysis);
    h_.frame();
    EXPECT_EQ(f1_at(app, 640, y), "getting-started/interface.md#toolbar");
    // Below the toolbar without a tree: the drive list's page.
    EXPECT_EQ(f1_at(app, 640, 400), "getting-started/scanning.md");
}

// Over the sidebar, a pane and the status line, each workspace's own page.
TEST_F(Shell, F1OverTheSidebarAndAPaneOpensTheWorkspacesPage) {
    App& app = start();
    const struct {
        Workspace workspace;
        const char* page;
    } cases[] = {{Workspace::Files, "views/file-manager.md"}, {Workspace::Remote, "views/remote.md"}};
    for (const auto& c : cases) {
        app.switch_workspace(c.workspace);
        h_.frames(2);
        EXPECT_EQ(f1_at(app, 60, 400), c.page) << "the sidebar";
        EXPECT_EQ(f1_at(app, 800, 400), c.page) << "a pane";
        EXPECT_EQ(f1_at(app, 800, 811), c.page) << "the status line";
    }
}

TEST_F(Shell, F1FallsBackBySituationAndIgnoresTheHelpWindow) {
    App& app = start();
    h_.mouse_leaves();
    h_.key(Key::F1);
    h_.frame();
    EXPECT_EQ(app.help.last_request, "getting-started/quick-start.md");

    app.analysis.current.tree = std::make_shared<ScanNode>(ScanNode{.name = "root", .is_dir = true});
    EXPECT_EQ(help_page_at(app, std::nullopt), "index.md");
    app.analysis.scan = a_running_scan();
    EXPECT_EQ(help_page_at(app, std::nullopt), "getting-started/scanning.md#while-it-scans");
    app.analysis.scan.reset();

    // Over the help window the press is used up and nothing opens.
    app.help = HelpState{};
    app.help.open = true;
    app.help.last_request = "index.md";
    app.help.hovered = true;
    h_.key(Key::F1);
    h_.frame();
    EXPECT_EQ(app.help.last_request, "index.md");
}

TEST_F(Shell, HelpLookupPrefersSettingsWindowThenFirstRegion) {
    App& app = start();
    app.help_regions = {{{0, 0, 100, 100}, "first.md"}, {{100, 0, 200, 100}, "second.md"}};
    EXPECT_EQ(help_page_at(app, std::pair{100.0f, 50.0f}), "first.md");  // shared edge: registered first
    EXPECT_EQ(help_page_at(app, std::pair{150.0f, 50.0f}), "second.md");
    app.settings_window.open = true;
    app.settings_window.tab = SettingsTab::Treemap;
    app.settings_window.last_rect = Rect{50, 0, 300, 300};
    EXPECT_EQ(help_page_at(app, std::pair{150.0f, 50.0f}), "settings/reference.md#treemap");
    app.settings_window.tab = SettingsTab::Advanced;
    EXPECT_EQ(help_page_at(app, std::pair{150.0f, 50.0f}), "settings/reference.md#advanced");
}

ImU32 col(const ImVec4& v) { return ImGui::ColorConvertFloat4ToU32(v); }
ImU32 col(std::uint32_t rgb) { return IM_COL32(rgb >> 16, (rgb >> 8) & 0xff, rgb & 0xff, 255); }

TEST_F(Shell, PalettesGiveTheirColoursAndFollowTheEffectiveTheme) {
    App& app = start();
    app.settings.theme = Theme::Light;
    h_.frame();
    const ImGuiStyle& s = ImGui::GetStyle();
    EXPECT_EQ(col(s.Colors[ImGuiCol_Button]), col(0xebedf0));
    EXPECT_EQ(col(s.Colors[ImGuiCol_WindowBg]), col(0xffffff));
    // The panels themselves are filled with the panel colour.
    ImGuiWindow* toolbar = ImGui::FindWindowByName("##panel-toolbar");
    ASSERT_NE(toolbar, nullptr);
    ASSERT_GT(toolbar->DrawList->VtxBuffer.Size, 0);
    EXPECT_EQ(toolbar->DrawList->VtxBuffer[0].col, col(0xe9eaed));
    EXPECT_EQ(col(s.Colors[ImGuiCol_Text]), col(0x1f2227));
    EXPECT_EQ(col(s.Colors[ImGuiCol_ButtonActive]), col(0xd3e2fb));
    EXPECT_EQ(light_palette().active.border, hex(0x1f63d6));
    EXPECT_EQ(s.FrameRounding, 5.0f);
    EXPECT_EQ(s.WindowRounding, 8.0f);
    EXPECT_EQ(s.PopupRounding, 6.0f);

    // The settings window previews Dark; Cancel brings Light back next frame.
    app.settings_window.open = true;
    app.settings_window.working = app.settings;
    app.settings_window.working.theme = Theme::Dark;
    h_.frame();
    EXPECT_EQ(col(ImGui::GetStyle().Colors[ImGuiCol_ButtonHovered]), col(0x313339));
    EXPECT_EQ(col(ImGui::GetStyle().Colors[ImGuiCol_Text]), col(0xdcdde0));
    app.settings_window.open = false;
    h_.frame();
    EXPECT_EQ(col(ImGui::GetStyle().Colors[ImGuiCol_WindowBg]), col(0xffffff));
    EXPECT_EQ(col(ImGui::GetStyle().Colors[ImGuiCol_Button]), col(0xebedf0));
    EXPECT_EQ(app.settings.theme, Theme::Light);

    EXPECT_EQ(section_fill(dark_palette()), (Rgba{35, 36, 40, 255}));
    EXPECT_EQ(section_fill(light_palette()), (Rgba{234, 235, 239, 255}));
}

TEST_F(Shell, SizeUnitsFollowTheWorkingCopyBeforeApply) {
    App& app = start();
    app.settings_window.open = true;
    app.settings_window.working.units = SizeUnits::Decimal;
    h_.frame();
    EXPECT_EQ(active_size_units(), SizeUnits::Decimal);
    EXPECT_EQ(app.settings.units, SizeUnits::Binary);
    app.settings_window.open = false;
    h_.frame();
    EXPECT_EQ(active_size_units(), SizeUnits::Binary);
}

TEST_F(Shell, SwitcherLabelsGoCompactBelowAThousandPoints) {
    EXPECT_TRUE(switcher_compact(999));
    EXPECT_FALSE(switcher_compact(1000));
    auto c = switcher_labels(true);
    EXPECT_STREQ(c.files, "\U0001F5C0");
    EXPECT_STREQ(c.remote, "\U0001F5A7");
    EXPECT_STREQ(c.analysis, "\u229E Storage");
    auto f = switcher_labels(false);
    EXPECT_STREQ(f.files, "\U0001F5C0 Files");
    EXPECT_STREQ(f.remote, "\U0001F5A7 Remote");
    EXPECT_STREQ(f.analysis, "\u229E Storage Analysis");
}

TEST_F(Shell, SwitcherButtonsAndSettingsButtonAct) {
    App& app = start();
    auto [rx, ry] = switcher_button(1);
    h_.click(rx, ry);
    EXPECT_EQ(app.workspace(), Workspace::Remote);
    h_.click(rx, ry);  // the selected one again: nothing changes
    EXPECT_EQ(app.workspace(), Workspace::Remote);
    auto [ax, ay] = switcher_button(2);
    h_.click(ax, ay);
    EXPECT_EQ(app.workspace(), Workspace::Analysis);

    // Unapplied edits go when Settings is clicked; the tab stays.
    app.switch_workspace(Workspace::Files);
    h_.frame();
    app.settings_window.open = true;
    app.settings_window.tab = SettingsTab::Treemap;
    app.settings_window.working.theme = Theme::Light;
    h_.frame();
    const Rect r = toolbar_rect(app);
    h_.click(r.max_x - ImGui::GetStyle().WindowPadding.x - 13, (r.min_y + r.max_y) / 2);  // the ⚙ glyph button
    EXPECT_TRUE(app.settings_window.open);
    EXPECT_EQ(app.settings_window.working.theme, app.settings.theme);
    EXPECT_EQ(app.settings_window.tab, SettingsTab::Treemap);
}

TEST_F(Shell, ANarrowWindowDrawsTheCompactSwitcher) {
    App& app = start();
    h_.resize(999, 700);
    h_.frames(2);
    // The compact Remote button sits where the full Files label would still be.
    auto [cx, cy] = switcher_button(1, 999);
    auto [fx, fy] = switcher_button(0, 1280);
    ASSERT_LT(cx, fx + 20);
    h_.click(cx, cy);
    EXPECT_EQ(app.workspace(), Workspace::Remote);
    h_.resize(1000, 700);
    h_.frames(2);
    auto [ax, ay] = switcher_button(2, 1000);
    h_.click(ax, ay);
    EXPECT_EQ(app.workspace(), Workspace::Analysis);
}

TEST_F(Shell, PendingWorkAsksForARepaintAfterItsDelay) {
    App& app = start();
    app.settings.theme = Theme::Dark;  // no waiting for the desktop's preference
    h_.frame();
    // The drive listing and the Quick access lookup started at
    // construction, the Files tab's folder read and its arrangement are
    // pending work too: once they end, a frame asks for no repaint.
    auto reading = [&app] { return !app.files.tab().reader || !app.files.tab().reader->done; };
    // The drives' figures are read again once a minute: every frame asks
    // for a repaint at that minute's end, which is no pending work.
    auto soon = [this] {
        std::vector<std::chrono::milliseconds> out;
        for (auto d : h_.repaint_delays())
            if (d < std::chrono::seconds(1)) out.push_back(d);
        return out;
    };
    bool settled = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!settled && std::chrono::steady_clock::now() < deadline) {
        h_.clear_repaints();
        h_.frame();
        settled = !app.analysis.drive_job && !app.files.sidebar.quick_rx && !reading() && soon().empty();
        if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(app.analysis.drive_job);
    ASSERT_FALSE(app.files.sidebar.quick_rx);
    ASSERT_FALSE(reading());
    EXPECT_TRUE(settled);  // nothing pending: no repaint asked for
    app.analysis.scan = a_running_scan();
    h_.frame();
    // A running scan asks for a frame 100 ms on (from the update and from its
    // collection); the Files workspace's chip of background work every 250 ms.
    ASSERT_FALSE(soon().empty());
    for (auto d : soon())
        EXPECT_TRUE(d == std::chrono::milliseconds(100) || d == std::chrono::milliseconds(250)) << d.count();
    const auto delays = soon();
    EXPECT_NE(std::find(delays.begin(), delays.end(), std::chrono::milliseconds(100)), delays.end());
    app.analysis.scan.reset();
    h_.clear_repaints();
    h_.frame();
    EXPECT_TRUE(soon().empty());
}

TEST_F(Shell, SaveWritesTheThreeRecordsThatReadBack) {
    App& app = start();
    app.settings.theme = Theme::Light;
    app.settings.min_file_size = 4096;
    app.analysis.custom.prefs.recent = {"*.exr", "shot_####.dpx"};
    app.switch_workspace(Workspace::Remote);
    // An edit left in the settings window is not saved.
    app.settings_window.open = true;
    app.settings_window.working.theme = Theme::Dark;
    app.save(store_);
    ASSERT_TRUE(store_.flush());

    SettingsStore again = SettingsStore::open(dir_ + "/store-folder");
    auto s = load_record<Settings>(again, "settings");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->theme, Theme::Light);
    EXPECT_EQ(s->min_file_size, 4096u);
    auto c = load_custom_prefs(again, "custom_filter");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->recent, app.analysis.custom.prefs.recent);
    auto f = load_files_prefs(again, "files");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->workspace, Workspace::Remote);

    // The next start opens on the workspace shown at the save.
    AppStart next;
    next.store = &again;
    auto app2 = App::create(next);
    EXPECT_EQ(app2->workspace(), Workspace::Remote);
    EXPECT_EQ(app2->settings.theme, Theme::Light);
}

TEST_F(Shell, AutoSaveComesEveryThirtySecondsFromTheLastSave) {
    App& app = start();
    EXPECT_EQ(app.auto_save_interval(), std::chrono::seconds(30));
    auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    gui::AutoSaver saver(app.auto_save_interval(), t0);
    EXPECT_FALSE(saver.due(t0 + std::chrono::milliseconds(29'999)));
    EXPECT_TRUE(saver.due(t0 + std::chrono::seconds(30)));
    EXPECT_FALSE(saver.due(t0 + std::chrono::seconds(31)));
    EXPECT_TRUE(saver.due(t0 + std::chrono::seconds(61)));
    auto cc = app.clear_color();
    EXPECT_FLOAT_EQ(cc[0], 8.0f / 255.0f);
    EXPECT_FLOAT_EQ(cc[3], 180.0f / 255.0f);
}

TEST_F(Shell, AStartRemovesPartFilesThatNoCopyOfTheProgramIsWriting) {
    const auto data = app_data_dir();
    ASSERT_TRUE(data);
    fs::create_directories(*data);
    const fs::path stale = fs::path(*data) / ".store.vornik-save-0badf00d";
    const fs::path other = fs::path(*data) / "notes.vornik-save-0badf00d";
    std::ofstream(stale) << std::string(4096, 's');
    std::ofstream(other) << "not ours";
    start();
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(other));
}

TEST_F(Shell, AKillDuringSavesLeavesAWholeStore) {
    const std::string folder = dir_ + "/killed";
    {
        SettingsStore first = SettingsStore::open(folder);
        save_record(first, "settings", Settings{});
        ASSERT_TRUE(first.flush());
    }
    for (int round = 0; round < 4; ++round) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SettingsStore s = SettingsStore::open(folder);
            Settings big;
            for (int i = 0;; ++i) {
                big.exclude_folders = std::string(200'000 + i, 'x');
                big.min_file_size = static_cast<std::uint64_t>(i);
                save_record(s, "settings", big);
                (void)s.flush();
            }
        }
        ::usleep(30'000 + round * 20'000);
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        SettingsStore after = SettingsStore::open(folder);
        EXPECT_FALSE(after.notice()) << *after.notice();
        EXPECT_TRUE(load_record<Settings>(after, "settings")) << "round " << round;
    }
}

TEST_F(Shell, ConstructionChoosesTheStartWorkspaceAndWork) {
    FilesPrefs prefs;
    prefs.workspace = Workspace::Files;
    save_files_prefs(store_, "files", prefs);
    // Folders that are there: a folder that isn't is refused before its scan.
    const std::string some = dir_ + "/some/folder", p = dir_ + "/p";
    fs::create_directories(some);
    fs::create_directories(p);
    {
        App& app = start(AppStart{.start_path = some});
        EXPECT_EQ(app.workspace(), Workspace::Analysis);
        EXPECT_EQ(app.analysis.scan_text, some);
        EXPECT_TRUE(scan_started_for(app, some));
        EXPECT_FALSE(app.shell.notice);
    }
    {
        App& app = start(AppStart{.compare = std::string("old.snap")});
        EXPECT_EQ(app.workspace(), Workspace::Analysis);
        EXPECT_EQ(app.analysis.scan_text, fs::current_path().string());
        EXPECT_FALSE(app.analysis.scan || app.analysis.current.tree);
        // The snapshot to compare with is loaded (here it fails: there is
        // no such file) and the Changes tab says so.
        for (int i = 0; i < 500 && app.analysis.side.snapshot_job; ++i) {
            h_.frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(app.analysis.side.snapshot_message);
        EXPECT_TRUE(app.analysis.side.snapshot_message->starts_with("Couldn't open old.snap: "))
            << *app.analysis.side.snapshot_message;
        EXPECT_FALSE(app.shell.notice);
    }
    {
        App& app = start(AppStart{.start_path = p, .compare = std::string("old.snap")});
        EXPECT_TRUE(scan_started_for(app, p));
        EXPECT_TRUE(app.analysis.side.snapshot_job || app.analysis.side.snapshot_message);
    }
    {
        App& app = start();
        EXPECT_EQ(app.workspace(), Workspace::Files);
        EXPECT_EQ(app.shell.renderer_text, "unknown");
    }
}

// The heap that start-up's passing work freed goes back to the system once,
// after the known places, the drive list, the tabs' listings and the icons
// they asked for have all come in, and never again on later frames.
TEST_F(Shell, StartUpHandsBackItsFreedHeapOnceItsWorkIsDone) {
    AppStart s;
    s.store = &store_;
    app_ = App::create(s);
    App& app = *app_;
    app.admin.prompt_pending = false;
    EXPECT_TRUE(app.shell.release_pages) << "the window's App hands its free pages back";
    int released = 0;
    bool work_done_then = false;
    app.shell.release_pages = [&] {
        ++released;
        work_done_then = !app.files.sidebar.quick_rx && !app.analysis.drive_job && app.icons.idle();
        for (const Pane& pane : app.files.panes)
            for (const Tab& tab : pane.tabs) work_done_then = work_done_then && (!tab.reader || tab.reader->done);
    };
    h_.set_app(app_.get());
    EXPECT_TRUE(testing::frames_until([&] { h_.frame(); }, [&] { return released > 0; }, std::chrono::seconds(20)));
    EXPECT_TRUE(work_done_then);
    h_.frames(30);
    EXPECT_EQ(released, 1);
}

TEST_F(Shell, DeveloperVariablesShapeTheStart) {
    struct Case {
        const char* synthetic;
        bool tree;
    };
    for (Case c : {Case{"500", true}, Case{"+0", true}, Case{"-5", false}, Case{"", false}}) {
        const testing::ScopedEnv synthetic("VORNIK_SYNTHETIC", c.synthetic);
        const testing::ScopedEnv filter("VORNIK_FILTER", "*.tmp");
        App& app = start(AppStart{.start_path = std::string("/p")});
        EXPECT_EQ(app.workspace(), Workspace::Analysis) << c.synthetic;
        // Without a generated tree the scan of /p runs, and may have ended.
        EXPECT_EQ(app.analysis.current.tree != nullptr && app.analysis.current.root_path == "synthetic", c.tree) << c.synthetic;
        if (c.tree) {
            EXPECT_EQ(app.analysis.current.root_path, "synthetic");
            EXPECT_FALSE(app.analysis.scan) << "no scan";
            EXPECT_EQ(app.analysis.current.root_path, "synthetic");
            EXPECT_EQ(app.analysis.custom.text, "") << "no filter";
        } else {
            EXPECT_EQ(app.analysis.custom.text, "*.tmp") << c.synthetic;
        }
    }
    const testing::ScopedEnv only("VORNIK_FILTER_ONLY", "");
    App& app = start();
    EXPECT_EQ(app.analysis.custom.prefs.mode, FilterMode::Only);
    app.save(store_);
    EXPECT_EQ(load_custom_prefs(store_, "custom_filter")->mode, FilterMode::Only);
}

TEST_F(Shell, ADamagedStoreIsToldAndTheNoticeCanBeDismissed) {
    const std::string folder = dir_ + "/damaged";
    fs::create_directories(folder);
    std::ofstream(folder + "/store", std::ios::binary) << "\x01\x02 not a store {";
    store_ = SettingsStore::open(folder);
    ASSERT_TRUE(store_.notice());
    App& app = start();
    ASSERT_TRUE(app.shell.notice);
    EXPECT_EQ(*app.shell.notice, *store_.notice());
    EXPECT_EQ(app.settings, Settings{});
    ImGuiWindow* panel = ImGui::FindWindowByName("##panel-notice");
    ASSERT_NE(panel, nullptr);
    // The dismiss glyph button sits at the end of the notice's line.
    h_.click(panel->DC.CursorMaxPos.x - 10, panel->Pos.y + panel->Size.y / 2);
    h_.frame();
    EXPECT_FALSE(app.shell.notice);
}

TEST_F(Shell, UnreadableRecordsFallBackEachOnItsOwn) {
    ASSERT_TRUE(store_.set("settings", "(theme:Purple"));
    FilesPrefs prefs;
    prefs.workspace = Workspace::Remote;
    save_files_prefs(store_, "files", prefs);
    App& app = start();
    EXPECT_EQ(app.settings, Settings{});
    EXPECT_EQ(app.workspace(), Workspace::Remote);
}

}  // namespace
}  // namespace quill
