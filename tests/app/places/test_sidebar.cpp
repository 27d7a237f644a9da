// The sidebar and the Computer page in the frames of the whole application,
// headless: which sections show and in what order, folds kept with the
// toolkit's saved state, the keyboard going in and out with F6, Enter and
// Escape, Quick access while its lookup runs, drives, and the server
// sections of the Remote workspace.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "app/app.hpp"
#include "app/files/pane_output.hpp"
#include "app/files/history.hpp"
#include "app/files/tab_strip.hpp"
#include <thread>
#include "gui/harness.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;

struct Sidebar : ::testing::Test {
    testing::TempFolder dir;
    gui::Harness harness;
    std::unique_ptr<App> app = App::create(AppStart{});

    void SetUp() override {
        app->switch_workspace(Workspace::Files);
        FilesState& files = app->files;
        files.network_listing_started = true;
        files.network_listing.reset();
        files.network_connections.clear();
        files.sidebar.quick_rx.reset();
        files.sidebar.quick = {{"Home", dir.path().string(), PlaceKind::Home}};
        files.prefs.recent.clear();
        files.prefs.searches.clear();
        files.prefs.favourites = {FavGroup{"Favourites", {}, false}};
        app->analysis.drive_job.reset();
        app->analysis.drives = {{"/", "", 1000, 100, false}, {"/mnt/data", "Data", 1000, 50, false}};
        app->analysis.wsl.clear();
        harness.set_app(app.get());
    }

    std::vector<std::string> sections() {
        harness.frame();
        std::vector<std::string> ids;
        for (const auto& [id, rect] : app->files.sidebar.sections) ids.push_back(id);
        return ids;
    }
    const SidebarState& side() const { return app->files.sidebar; }
    std::string status_text() const { return app->ops.status ? app->ops.status->text : std::string(); }
    std::optional<std::size_t> row(std::string_view label) const {
        const auto& labels = side().keys.labels;
        auto it = std::find(labels.begin(), labels.end(), label);
        if (it == labels.end()) return std::nullopt;
        return static_cast<std::size_t>(it - labels.begin());
    }
    Rect header(std::string_view id) const {
        for (const auto& [sid, rect] : side().sections)
            if (sid == id) return rect;
        return {};
    }
    void click_header(std::string_view id) {
        const Rect r = header(id);
        harness.click(r.min_x + 4, (r.min_y + r.max_y) / 2);
    }
    void click_row(std::string_view label, int button = 0) {
        harness.frame();
        auto i = row(label);
        ASSERT_TRUE(i) << label;
        const Rect r = side().keys.rects[*i];
        harness.click(r.min_x + 40, r.min_y + 8, button);
    }
};

using Ids = std::vector<std::string>;

TEST_F(Sidebar, SectionsInTheirOrderAndOnlyWhenThereIsSomethingToShow) {
    EXPECT_EQ(sections(), (Ids{"fm-quick", "group:Favourites", "fm-drives", "fm-net"}));
    app->files.prefs.recent = {dir.path().string()};
    app->files.prefs.searches = {SavedSearch{"Logs", dir.path().string(), "*.log"}};
    app->files.prefs.favourites.push_back(FavGroup{"Clients", {}, true});
    app->analysis.wsl = {"/wsl/Ubuntu-22.04"};
    EXPECT_EQ(sections(), (Ids{"fm-quick", "group:Favourites", "group:Clients", "fm-drives", "fm-linux", "fm-net",
                               "fm-searches", "fm-recent"}));
    // Top to bottom as listed.
    const auto& drawn = side().sections;
    for (std::size_t i = 1; i < drawn.size(); ++i) EXPECT_LT(drawn[i - 1].second.min_y, drawn[i].second.min_y) << drawn[i].first;
    // A Linux row is there and opens its folder.
    harness.frame();
    EXPECT_TRUE(row("Ubuntu-22.04"));
    app->switch_workspace(Workspace::Remote);
    app->analysis.wsl.clear();
    app->files.prefs.recent_servers = {"sftp://box/srv"};
    EXPECT_EQ(sections(), (Ids{"rm-sites", "rm-recent", "fm-quick", "group:Favourites", "group:Clients", "fm-drives",
                               "fm-net", "fm-searches", "fm-recent"}));
}

TEST_F(Sidebar, AbsentSectionsTakeNoSpace) {
    harness.frames(2);
    const float net_top = header("fm-net").min_y;
    app->analysis.wsl = {"/wsl/Debian"};
    harness.frames(2);
    EXPECT_GT(header("fm-net").min_y, net_top + 20);
    app->analysis.wsl.clear();
    harness.frames(2);
    EXPECT_FLOAT_EQ(header("fm-net").min_y, net_top);
}

TEST_F(Sidebar, RecentStartsFoldedAndAFoldSurvivesSaveAndLoad) {
    app->files.prefs.recent = {(dir.path() / "recently").string()};
    harness.frames(2);
    EXPECT_FALSE(row("recently"));  // folded the first time
    EXPECT_TRUE(row("Home"));
    click_header("fm-recent");
    harness.frames(1);
    EXPECT_TRUE(row("recently"));
    click_header("fm-quick");
    harness.frames(1);
    EXPECT_FALSE(row("Home"));
    ImGui::SetCurrentContext(harness.context());
    std::size_t n = 0;
    const std::string saved = ImGui::SaveIniSettingsToMemory(&n);

    gui::Harness again;
    ImGui::SetCurrentContext(again.context());
    ImGui::LoadIniSettingsFromMemory(saved.data(), saved.size());
    again.set_app(app.get());
    again.frames(2);
    EXPECT_FALSE(row("Home"));
    EXPECT_TRUE(row("recently"));
}

TEST_F(Sidebar, F6GoesInAndOutAndEnterOnAFavouriteOpensIt) {
    std::filesystem::create_directories(dir.path() / "fav");
    app->files.prefs.favourites[0].items.push_back(Fav{"", (dir.path() / "fav").string()});
    harness.frames(2);
    ASSERT_TRUE(side().keys.rows && !side().keys.rows->empty());
    harness.key(gui::Key::F6);
    harness.frames(1);
    ASSERT_TRUE(side().keys.focus);
    EXPECT_EQ(*side().keys.focus, side().keys.rows->front());
    EXPECT_FALSE(app->files.lists_have_keys);
    harness.key(gui::Key::F6);
    harness.frames(1);
    EXPECT_FALSE(side().keys.focus);
    EXPECT_TRUE(app->files.lists_have_keys);
    // In again, down past the group's title to the favourite (Home is
    // first), Enter.
    const Location before = app->files.tab().place();
    harness.key(gui::Key::F6);
    harness.frames(1);
    harness.key(gui::Key::Down);
    harness.frames(2);
    ASSERT_TRUE(side().keys.focus);
    EXPECT_NE(side().keys.focus, side().keys.rows->at(*row("fav")));  // the "Favourites" title
    harness.key(gui::Key::Down);
    harness.frames(1);
    ASSERT_EQ(side().keys.focus, side().keys.rows->at(*row("fav")));
    EXPECT_EQ(app->files.tab().place(), before);  // the arrows moved no list
    harness.key(gui::Key::Enter);
    harness.frames(1);
    EXPECT_EQ(app->files.tab().place(), Location::folder((dir.path() / "fav").string()));
    EXPECT_FALSE(side().keys.focus);
    EXPECT_TRUE(app->files.lists_have_keys);
}

TEST_F(Sidebar, TheArrowsReachTitlesAndLeftAndRightFoldThem) {
    std::filesystem::create_directories(dir.path() / "fav");
    app->files.prefs.favourites[0].items.push_back(Fav{"", (dir.path() / "fav").string()});
    harness.frames(2);
    // F6 gives the first row (Home); Up reaches the Quick access title.
    harness.key(gui::Key::F6);
    harness.frames(1);
    harness.key(gui::Key::Up);
    harness.frames(2);
    ASSERT_TRUE(side().keys.focus);
    EXPECT_FALSE(std::count(side().keys.rows->begin(), side().keys.rows->end(), *side().keys.focus));
    const unsigned int quick_title = *side().keys.focus;
    // Left folds it and the keyboard stays on the title; Left again does nothing.
    const struct {
        gui::Key key;
        bool home_shown;
    } steps[] = {{gui::Key::Left, false}, {gui::Key::Left, false}, {gui::Key::Right, true},
                 {gui::Key::Right, true}, {gui::Key::Enter, false}, {gui::Key::Space, true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(static_cast<int>(step.key));
        harness.key(step.key);
        harness.frames(2);
        EXPECT_EQ(row("Home").has_value(), step.home_shown);
        EXPECT_EQ(side().keys.focus, quick_title);
        EXPECT_FALSE(app->files.lists_have_keys);
    }
    // Down past Home to the group's title: Left folds the group, Right opens it.
    harness.key(gui::Key::Down);
    harness.frames(1);
    harness.key(gui::Key::Down);
    harness.frames(2);
    harness.key(gui::Key::Left);
    harness.frames(2);
    EXPECT_TRUE(app->files.prefs.favourites[0].folded);
    EXPECT_FALSE(row("fav"));
    harness.key(gui::Key::Right);
    harness.frames(2);
    EXPECT_FALSE(app->files.prefs.favourites[0].folded);
    EXPECT_TRUE(row("fav"));
    EXPECT_TRUE(side().keys.focus);
}

TEST_F(Sidebar, AFavouriteDroppedOnTheListOpensIt) {
    std::filesystem::create_directories(dir.path() / "fav");
    std::filesystem::create_directories(dir.path() / "elsewhere");
    app->files.prefs.favourites[0].items.push_back(Fav{"", (dir.path() / "fav").string()});
    app->files.go_to(Location::folder((dir.path() / "elsewhere").string()));
    harness.frames(2);
    const Rect fav = side().keys.rects[*row("fav")];
    harness.drag(fav.min_x + 40, fav.min_y + 12, 800, 400);
    harness.frames(2);
    EXPECT_EQ(app->files.tab().place(), Location::folder((dir.path() / "fav").string()));
    // Nothing was added, moved or copied.
    EXPECT_EQ(app->files.prefs.favourites[0].items.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "elsewhere"));
}

TEST_F(Sidebar, AFavouriteDroppedOnATabOpensItInThatTab) {
    std::filesystem::create_directories(dir.path() / "fav");
    std::filesystem::create_directories(dir.path() / "one");
    std::filesystem::create_directories(dir.path() / "two");
    app->files.prefs.favourites[0].items.push_back(Fav{"", (dir.path() / "fav").string()});
    app->files.go_to(Location::folder((dir.path() / "one").string()));
    app->files.open_in_new_tab(Location::folder((dir.path() / "two").string()));
    app->files.pane().current = 0;
    harness.frames(2);
    // The close button of the current (first) tab lies at its right end.
    const gui::DrawnControl* drawn = harness.draw_log().find(gui::DrawSource::Tabs, "tab-x 0 0");
    ASSERT_TRUE(drawn);
    const Rect close = drawn->rect;
    const Rect fav = side().keys.rects[*row("fav")];
    harness.drag(fav.min_x + 40, fav.min_y + 12, close.min_x - 40, (close.min_y + close.max_y) / 2);
    harness.frames(2);
    ASSERT_EQ(app->files.pane().tabs.size(), 2u);
    EXPECT_EQ(app->files.pane().current, 0u);
    EXPECT_EQ(app->files.tab().place(), Location::folder((dir.path() / "fav").string()));
    EXPECT_EQ(app->files.pane().tabs[1].place(), Location::folder((dir.path() / "two").string()));
}

TEST_F(Sidebar, EscapeHandsTheKeyboardBackWithoutOpening) {
    harness.frames(2);
    const Location before = app->files.tab().place();
    harness.key(gui::Key::F6);
    harness.frames(1);
    ASSERT_TRUE(side().keys.focus);
    harness.key(gui::Key::Escape);
    harness.frames(1);
    EXPECT_FALSE(side().keys.focus);
    EXPECT_TRUE(app->files.lists_have_keys);
    EXPECT_EQ(app->files.tab().place(), before);
}

TEST_F(Sidebar, APressInAPaneTakesTheKeyboardOutOfTheSidebar) {
    harness.frames(2);
    harness.key(gui::Key::F6);
    harness.frames(1);
    ASSERT_TRUE(side().keys.focus);
    harness.click(800, 400);
    harness.frames(1);
    EXPECT_TRUE(app->files.lists_have_keys);
    EXPECT_FALSE(side().keys.focus);
}

TEST_F(Sidebar, DraggingAFavouriteReordersTheGroup) {
    auto& items = app->files.prefs.favourites[0].items;
    for (const char* name : {"a", "b", "c"}) {
        std::filesystem::create_directories(dir.path() / name);
        items.push_back(Fav{"", (dir.path() / name).string()});
    }
    harness.frames(2);
    const Rect a = side().keys.rects[*row("a")];
    const Rect c = side().keys.rects[*row("c")];
    // Onto the lower half of "c": after it.
    harness.drag(a.min_x + 40, a.min_y + 12, c.min_x + 40, c.min_y + 20);
    harness.frames(2);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(last_part(items[0].path), "b");
    EXPECT_EQ(last_part(items[1].path), "c");
    EXPECT_EQ(last_part(items[2].path), "a");
}

TEST_F(Sidebar, RenameBoxesCommitOnEnterAndCancelOnEscape) {
    auto& groups = app->files.prefs.favourites;
    harness.frames(1);
    app->files.sidebar.fav_edit = FavEdit{FavEdit::What::Group, 0, 0, "Favourites", true};
    harness.frames(3);
    harness.type("Work");  // the whole old name was selected: typing replaces it
    harness.frames(1);
    harness.key(gui::Key::Enter);
    harness.frames(2);
    EXPECT_EQ(groups[0].name, "Work");
    EXPECT_EQ(app->files.sidebar.fav_edit.what, FavEdit::What::Nothing);
    app->files.sidebar.fav_edit = FavEdit{FavEdit::What::Group, 0, 0, "Work", true};
    harness.frames(3);
    harness.type("Other");
    harness.frames(1);
    harness.key(gui::Key::Escape);
    harness.frames(2);
    EXPECT_EQ(groups[0].name, "Work");
    EXPECT_EQ(app->files.sidebar.fav_edit.what, FavEdit::What::Nothing);
}

TEST_F(Sidebar, AGroupTitleClickFoldsTheGroupAndTheFlagIsSavedWithIt) {
    std::filesystem::create_directories(dir.path() / "kept");
    app->files.prefs.favourites[0].items.push_back(Fav{"", (dir.path() / "kept").string()});
    harness.frames(2);
    ASSERT_TRUE(row("kept"));
    click_header("group:Favourites");
    harness.frames(1);
    EXPECT_TRUE(app->files.prefs.favourites[0].folded);
    EXPECT_FALSE(row("kept"));
    EXPECT_TRUE(app->files.to_prefs().favourites[0].folded);
    click_header("group:Favourites");
    harness.frames(1);
    EXPECT_FALSE(app->files.prefs.favourites[0].folded);
    EXPECT_TRUE(row("kept"));
}

TEST_F(Sidebar, F6WithEverythingFoldedDoesNothing) {
    app->files.prefs.favourites[0].folded = true;
    app->analysis.drives.clear();
    harness.frames(2);
    for (const char* id : {"fm-quick", "fm-drives", "fm-net"}) {
        click_header(id);
        harness.frames(1);
    }
    ASSERT_TRUE(side().keys.rows);
    ASSERT_TRUE(side().keys.rows->empty());
    harness.key(gui::Key::F6);
    harness.frames(1);
    EXPECT_FALSE(side().keys.focus);
    EXPECT_TRUE(app->files.lists_have_keys);
}

TEST_F(Sidebar, QuickAccessShowsItsPlaceholderWhileTheLookupRuns) {
    auto [tx, rx] = make_channel<std::vector<QuickPlace>>();
    app->files.sidebar.quick.clear();
    app->files.sidebar.quick_rx = std::move(rx);
    harness.frames(2);
    const float pending = header("group:Favourites").min_y - header("fm-quick").max_y;
    EXPECT_FALSE(row("Home"));
    tx.send({{"Home", dir.path().string(), PlaceKind::Home}, {"Music", (dir.path() / "m").string(), PlaceKind::Music}});
    harness.frames(2);
    EXPECT_FALSE(side().quick_rx);
    EXPECT_TRUE(row("Home"));
    EXPECT_TRUE(row("Music"));
    // An empty list once it came: the section shows its header alone.
    app->files.sidebar.quick.clear();
    harness.frames(1);
    EXPECT_LT(header("group:Favourites").min_y - header("fm-quick").max_y, pending);
}

TEST_F(Sidebar, DrivesRowsThisPcAndTheComputerPage) {
    app->analysis.drives.push_back({"/mnt/my disk", "", 0, 0, false});
    harness.frames(2);
    EXPECT_TRUE(row("This PC"));
    EXPECT_TRUE(row("Data (/mnt/data)"));
    EXPECT_TRUE(row("/mnt/my disk"));
    EXPECT_FLOAT_EQ(side().keys.rects[*row("Data (/mnt/data)")].height(), 30.0f);
    click_row("This PC");
    harness.frames(1);
    EXPECT_TRUE(app->files.tab().place().is_computer());
    click_row("Data (/mnt/data)");
    harness.frames(1);
    EXPECT_EQ(app->files.tab().place(), Location::folder("/mnt/data"));
    // Back returns to the Computer page.
    app->files.go_back();
    EXPECT_TRUE(app->files.tab().place().is_computer());
    // Before the first listing: only This PC and the waiting text.
    app->analysis.drives.clear();
    app->analysis.drive_job = start_drive_listing();
    harness.frames(1);
    EXPECT_EQ(side().keys.labels.size(), 2u);  // This PC and Home
}

TEST_F(Sidebar, NetworkRowsAndOfflineEntriesRefuseDrops) {
    app->files.network_connections = {{"/mnt/photos", "//nas/photos", true}, {"/mnt/pub", "//nas/pub", false}};
    harness.frames(2);
    ASSERT_TRUE(row("nas/photos"));
    ASSERT_TRUE(row("nas/pub"));
    // A click on the offline row mounts first (here it fails: no such fstab
    // entry) and never shows the bare mount point.
    const Location before = app->files.tab().place();
    click_row("nas/photos");
    harness.frames(1);
    EXPECT_EQ(app->files.tab().place(), before);
    bool reported = false;
    for (int i = 0; i < 400 && !reported; ++i) {
        harness.frames(1);
        reported = status_text().rfind("Couldn't mount /mnt/photos: ", 0) == 0;
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(reported) << status_text();
    // The connections were listed again after the attempt: this system
    // has no such entry, so the row is gone.
    for (int i = 0; i < 400 && app->files.network_listing; ++i) {
        harness.frames(1);
        std::this_thread::sleep_for(5ms);
    }
    harness.frames(1);
    EXPECT_FALSE(row("nas/photos"));
}

TEST_F(Sidebar, RemoteSitesFindBoxAndGroupIndents) {
    app->switch_workspace(Workspace::Remote);
    auto& sites = app->files.prefs.sites;
    sites.clear();
    for (int i = 0; i < 6; ++i) {
        SavedSite s;
        s.name = "site" + std::to_string(i);
        s.url = "sftp://h" + std::to_string(i) + "/";
        sites.push_back(s);
    }
    harness.frames(2);
    const float gap6 = side().keys.rects[*row("site0")].min_y - header("rm-sites").max_y;
    EXPECT_LT(gap6, 8.0f);
    SavedSite seventh;
    seventh.name = "site6";
    seventh.url = "sftp://h6/";
    sites.push_back(seventh);
    harness.frames(2);
    const float gap7 = side().keys.rects[*row("site0")].min_y - header("rm-sites").max_y;
    EXPECT_GT(gap7, gap6 + 20);
    // Groups: Clients and Clients/Acme.
    SavedSite a, b;
    a.name = "acme";
    a.url = "sftp://acme/";
    a.group = "Clients/Acme";
    b.name = "client";
    b.url = "sftp://client/";
    b.group = "Clients";
    sites = {a, b};
    harness.frames(2);
    const float base = side().keys.rects[*row("Clients  (1)")].min_x;
    ASSERT_TRUE(row("Acme  (1)"));
    EXPECT_FLOAT_EQ(side().keys.rects[*row("Acme  (1)")].min_x - base, 10.0f);
    EXPECT_FLOAT_EQ(side().keys.rects[*row("acme")].min_x - base, 22.0f);
    EXPECT_FLOAT_EQ(side().keys.rects[*row("client")].min_x - base, 12.0f);
}

TEST_F(Sidebar, AddToFavouritesFromTheRowMenuCommand) {
    harness.frames(1);
    PaneRequests req;
    req.command = std::pair{FilesCommand{FilesCode::AddToFavourites}, std::vector{dir.path().string()}};
    apply_pane_output(*app, std::move(req));
    EXPECT_EQ(status_text(), "Added to Favourites");
    EXPECT_TRUE(app->files.is_favourite(dir.path().string() + "/"));
    PaneRequests again;
    again.command = std::pair{FilesCommand{FilesCode::AddToFavourites}, std::vector{dir.path().string()}};
    apply_pane_output(*app, std::move(again));
    EXPECT_EQ(status_text(), "Already in Favourites");
    harness.frames(1);
    EXPECT_TRUE(row(dir.path().filename().string()));
}

}  // namespace
}  // namespace quill
