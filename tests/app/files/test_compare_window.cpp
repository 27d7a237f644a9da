// The Compare Folders window in the real application through the headless
// harness, on real temporary folders: clicks that leave rows out, Escape
// while the comparison runs, Select in Panes, the Mirror sync through its
// Review Deletions page into the file operations, and a sync refused while
// another operation runs.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/frames_until.hpp"
#include "app/commands/compare_window.hpp"
#include "app/commands/sync_start.hpp"
#include "app/files/compare_outcomes.hpp"
#include "gui/harness.hpp"
#include "gui/shell.hpp"
#include "support/main_support.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ScopedEnv;

void put(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The application with the comparison's upkeep after its own frame, as the
// Files workspace will run it.
struct CompareHost final : gui::Application {
    App* app = nullptr;
    void update(gui::Frame& frame) override {
        app->update(frame);
        compare_upkeep(*app, frame);
    }
    void save(SettingsStore&) override {}
};

class CompareWindow : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(L);
        fs::create_directories(R);
        app_ = App::create(AppStart{});
        app_->admin.prompt_pending = false;
        host_.app = app_.get();
        h_.set_app(&host_);
        h_.frame();
    }
    void TearDown() override {
        app_.reset();
        std::this_thread::sleep_for(50ms);
    }
    void frame() { h_.frame(); }
    template <class Pred>
    bool until(Pred pred) {
        return testing::frames_until([this] { frame(); }, pred, 10s);
    }
    // What the window drew in the last frame with this text.
    const gui::DrawnControl* drawn(std::string_view text) const {
        return h_.draw_log().find(gui::DrawSource::Compare, text);
    }
    void click(std::string_view text) {
        frame();
        frame();
        const gui::DrawnControl* d = drawn(text);
        ASSERT_TRUE(d) << text;
        const Rect r = d->rect;
        h_.click((r.min_x + r.max_x) / 2, (r.min_y + r.max_y) / 2);
        frame();
    }
    void open_and_wait() {
        open_compare(*app_, L.string(), R.string());
        ASSERT_TRUE(until([&] { return app_->compare && app_->compare->rows(); }));
    }
    std::string status() const { return app_->ops.status ? app_->ops.status->text : std::string(); }

    testing::TempFolder temp_{"quill-compare-window"};
    ScopedEnv data_{"XDG_DATA_HOME", (temp_.path() / "data").string()};
    ScopedEnv appdata_{"APPDATA", (temp_.path() / "config").string()};
    fs::path L = temp_.path() / "left", R = temp_.path() / "right";
    CompareHost host_;
    gui::Harness h_;
    std::unique_ptr<App> app_;
};

TEST_F(CompareWindow, AClickLeavesARowOutAndASecondPutsItBack) {
    put(L / "new.txt", "x");
    put(L / "also.txt", "y");
    open_and_wait();
    frame();
    EXPECT_TRUE(drawn("2 copied to the right"));
    click("new.txt");
    EXPECT_TRUE(app_->compare->left_out.contains("new.txt"));
    frame();
    EXPECT_TRUE(drawn("1 copied to the right · 1 left alone"));
    click("new.txt");
    EXPECT_TRUE(app_->compare->left_out.empty());
}

// In a 700 by 450 main window, and at 1400 by 900, every button, the mode
// box and the rows lie inside the window, on both pages, and a row's left
// and right size-and-date cells show whole, side by side.
TEST_F(CompareWindow, EveryControlAndBothDatesFitASmallWindow) {
    put(L / "report.txt", std::string(2048, 'x'));
    put(R / "report.txt", std::string(100, 'x'));
    put(R / "stray", "s");
    for (const fs::path& file : {L / "report.txt", R / "report.txt"}) {
        timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    }
    for (auto [width, height] : {std::pair{1400.0f, 900.0f}, std::pair{700.0f, 450.0f}}) {
        h_.resize(width, height);
        open_and_wait();
        app_->compare->mode = SyncMode::MirrorRight;
        for (bool review : {false, true}) {
            // A page fits its window once the window has measured it.
            app_->compare->reviewing_deletions = review;
            for (int i = 0; i < 4; ++i) frame();
            const std::string at = fmt::format("{}x{}{}", width, height, review ? " reviewing" : "");
            std::vector<std::string> wanted = {"Close", "Compare Again", "report.txt", "stray"};
            if (review) wanted.insert(wanted.end(), {"Delete 1 and Sync", "Back"});
            else wanted.insert(wanted.end(), {"mode", "Select in Panes"});
            for (const std::string& name : wanted) {
                const gui::DrawnControl* d = drawn(name);
                ASSERT_TRUE(d) << name << " at " << at;
                EXPECT_GE(d->rect.min_x, 0.0f) << name << " at " << at;
                EXPECT_LE(d->rect.max_x, width) << name << " at " << at;
                EXPECT_LE(d->rect.max_y, height) << name << " at " << at;
            }
            // Everything the window drew (this host's frame draws it a second
            // time after the workspace's, from its "Close" on).
            int closes = 0;
            for (const auto& d : h_.draw_log().from(gui::DrawSource::Compare)) {
                if (d.text == "Close" && ++closes == 2) break;
                EXPECT_LE(d.rect.max_x, width) << d.text << " at " << at;
                EXPECT_LE(d.rect.max_y, height) << d.text << " at " << at;
            }
            if (review) continue;
            const gui::DrawnControl* left = drawn("left report.txt");
            const gui::DrawnControl* right = drawn("right report.txt");
            ASSERT_TRUE(left && right) << at;
            EXPECT_LT(left->rect.max_x + 4.0f, right->rect.min_x) << "the left date runs into the right one at " << at;
        }
        app_->compare.reset();
        frame();
    }
}

TEST_F(CompareWindow, EscapeWhileRunningStopsTheComparison) {
    // Two large sparse files of equal size and time keep the contents
    // check busy for a while.
    for (const fs::path& side : {L, R}) {
        int fd = ::open((side / "big").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 8LL << 30), 0);
        timespec times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
        ::futimens(fd, times);
        ::close(fd);
    }
    open_compare(*app_, L.string(), R.string());
    app_->compare->compare_contents = true;
    start_compare(*app_->compare);
    auto stop = app_->compare->running->stop;
    frame();
    ASSERT_TRUE(app_->compare && app_->compare->running);
    EXPECT_TRUE(drawn("Stop"));
    h_.key(gui::Key::Escape);
    frame();
    EXPECT_FALSE(app_->compare);
    EXPECT_TRUE(stop->load());
}

TEST_F(CompareWindow, StopShowsStoppedAndNoRows) {
    for (int i = 0; i < 200; ++i) fs::create_directories(L / ("d" + std::to_string(i)) / "x");
    for (int i = 0; i < 200; ++i) fs::create_directories(R / ("d" + std::to_string(i)) / "x");
    open_compare(*app_, L.string(), R.string());
    app_->compare->running->stop->store(true);
    ASSERT_TRUE(until([&] { return app_->compare->failure() != nullptr; }));
    EXPECT_EQ(*app_->compare->failure(), "Stopped.");
    frame();
    EXPECT_TRUE(drawn("Stopped."));
}

TEST_F(CompareWindow, SelectInPanesWithNoPanesSelectsNothing) {
    put(L / "a", "x");
    open_and_wait();
    click("Select in Panes");
    EXPECT_FALSE(app_->compare);
    EXPECT_EQ(status(), "Selected 0 items that differ.");
}

TEST_F(CompareWindow, MirrorReviewsDeletionsThenSyncsAndFilesAnUndo) {
    put(L / "keep", "k");
    put(R / "keep", "k");
    put(R / "stray", "s");
    open_and_wait();
    app_->compare->mode = SyncMode::MirrorRight;
    click("Review Deletions…");
    ASSERT_TRUE(app_->compare->reviewing_deletions);
    frame();
    EXPECT_TRUE(drawn("stray"));
    click("Back");
    EXPECT_FALSE(app_->compare->reviewing_deletions);
    click("Review Deletions…");
    click("Delete 1 and Sync");
    EXPECT_FALSE(app_->compare);
    ASSERT_TRUE(until([&] { return !app_->ops.running && app_->ops.status; }));
    EXPECT_EQ(status(), "Synced 1 item.");
    EXPECT_FALSE(fs::exists(R / "stray"));
    ASSERT_FALSE(app_->ops.undo_list.empty());
    EXPECT_EQ(app_->ops.undo_list.back().steps.size(), 1u);
    EXPECT_EQ(app_->ops.undo_list.back().steps[0].path, (R / "stray").string());
}

// The window sleeps when nothing moves: after the click on Review
// Deletions the frames the window asks for (and the one after the input)
// draw the page whole, its list and buttons inside the window, with no
// further input.
TEST_F(CompareWindow, ThePageAClickOpensIsDrawnWithoutAnotherInput) {
    put(L / "keep", "k");
    for (const char* name : {"keep", "s1", "s2", "s3"}) put(R / name, "s");
    // The program's own frame, which draws the window once.
    app_->switch_workspace(Workspace::Files);
    h_.set_app(app_.get());
    open_and_wait();
    app_->compare->mode = SyncMode::MirrorRight;
    for (const char* button : {"Review Deletions…", "Back"}) {
        SCOPED_TRACE(button);
        // Settled: nothing more is asked for.
        for (int i = 0; i < 4; ++i) frame();
        h_.clear_repaints();
        frame();
        ASSERT_EQ(h_.repaint_requests(), 0);
        click(button);  // ends with the one frame the window draws after input
        for (int i = 0; i < 8 && h_.repaint_requests() > 0; ++i) {
            h_.clear_repaints();
            frame();
        }
        ImGui::SetCurrentContext(h_.context());
        const ImGuiWindow* w = ImGui::FindWindowByName("compare");
        ASSERT_TRUE(w);
        const bool reviewing = std::string_view(button) != "Back";
        for (const char* text : reviewing ? std::vector<const char*>{"s1", "s3", "Delete 3 and Sync", "Back"}
                                          : std::vector<const char*>{"Review Deletions…", "Select in Panes"}) {
            const gui::DrawnControl* d = drawn(text);
            ASSERT_TRUE(d) << text;
            EXPECT_LE(d->rect.max_y, w->Pos.y + w->Size.y) << text << " lies below the window's edge";
        }
    }
}

TEST_F(CompareWindow, ASyncDuringAnotherOperationIsRefused) {
    put(L / "a", "x");
    auto [tx, rx] = make_channel<FileOpReport>();
    app_->ops.running = RunningFileOp{std::move(rx), "Copying a", nullptr};
    start_sync(*app_, L.string(), R.string(), {{SyncAction::CopyRight, "a"}});
    EXPECT_EQ(status(), "Another file operation is still running.");
    // Nothing waits behind the running operation: once it ends, nothing
    // more runs and the copy never comes.
    tx.send(FileOpReport{});
    ASSERT_TRUE(until([&] { return !app_->ops.running; }));
    h_.frames(3);
    EXPECT_FALSE(app_->ops.running);
    EXPECT_FALSE(fs::exists(R / "a"));
}

// A sync with a server side goes to the Transfers panel and says so.
TEST_F(CompareWindow, ASyncWithAServerSideSaysItRunsInTheTransfersPanel) {
    put(L / "a", "x");
    start_sync(*app_, L.string(), "sftp://u@127.0.0.1:9/srv", {{SyncAction::CopyRight, "a"}});
    EXPECT_EQ(status(), "Sync started. It runs in the background, in the Transfers panel.");
    EXPECT_FALSE(app_->ops.status->error);
    EXPECT_TRUE(app_->commands_env.transfers.open);
    EXPECT_FALSE(app_->ops.running);
}

TEST(SelectInPanes, EachPaneGetsTheNamesInItsFolder) {
    std::vector<Pane> panes(3);
    panes[0].tabs.emplace_back(Location::folder("/l"));
    panes[1].tabs.emplace_back(Location::folder("/r/"));
    panes[2].tabs.emplace_back(Location::folder("/elsewhere"));
    panes[2].tab().selection = {"kept"};
    using S = CompareStatus;
    const std::vector<std::pair<S, std::string>> items = {
        {S::OnlyLeft, "a"}, {S::OnlyRight, "b"}, {S::NewerLeft, "c"}, {S::Different, "c"}};
    EXPECT_EQ(select_in_panes(panes, "/l", "/r", items), 4u);
    EXPECT_EQ(panes[0].tab().selection, (std::set<std::string>{"a", "c"}));
    EXPECT_EQ(panes[1].tab().selection, (std::set<std::string>{"b", "c"}));
    EXPECT_EQ(panes[2].tab().selection, (std::set<std::string>{"kept"}));
}

TEST(SideText, FolderFileAndAbsent) {
    EXPECT_EQ(side_text(std::nullopt), "");
    EXPECT_EQ(side_text(SideInfo{0, 0, true}), "folder");
    EXPECT_TRUE(side_text(SideInfo{2048, 1'700'000'000, false}).starts_with("2.0 KB  2023-11-1"));
    EXPECT_EQ(selected_differ_text(1), "Selected 1 item that differ.");
}

}  // namespace
}  // namespace quill
