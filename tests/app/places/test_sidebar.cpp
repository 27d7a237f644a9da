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
#include <functional>
#include <string_view>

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

// Tests change the application's state directly, let the harness draw frames, then read back what
// the last frame recorded in the sidebar: the section headers with their rectangles, and under
// keys the labels, rects and rows of the rows drawn. Those three lists run in parallel, so an
// index found in labels also picks the rectangle and the row id. What is recorded is as old as the
// last frame, so a frame has to follow a change before it can be checked.
struct Sidebar : ::testing::Test {
    testing::TempFolder dir;
    gui::Harness harness;
    std::unique_ptr<App> app = App::create(AppStart{});

    // Replaces whatever the machine would supply with a small fixed state: one quick place, one
    // empty group, two drives and no saved lists. A test that swaps in another App has to call
    // this again, since both the state and the harness's pointer belong to one App.
    void SetUp() override {
        app->switch_workspace(Workspace::Files);
        FilesState& files = app->files;
        // Marked as started with no job pending, so the network rows come from the connections a
        // test fills in.
        files.network_listing_started = true;
        files.network_listing.reset();
        files.network_connections.clear();
        // Dropping the receiver cuts off the running lookup; its answer would otherwise take the
        // place of the single Home entry set next.
        files.sidebar.quick_rx.reset();
        files.sidebar.quick = {{"Home", dir.path().string(), PlaceKind::Home}};
        files.prefs.recent.clear();
        files.prefs.searches.clear();
        // One open group without entries. The tests reach it as favourites[0] and its header as
        // "group:Favourites".
        files.prefs.favourites = {FavGroup{"Favourites", {}, false}};
        // The job goes first, so that no listing of the real drives replaces the two set below.
        app->analysis.drive_job.reset();
        app->analysis.drives = {{"/", "", 1000, 100, false}, {"/mnt/data", "Data", 1000, 50, false}};
        app->analysis.wsl.clear();
        // The harness gets a bare pointer while the fixture keeps ownership, so it must be set
        // anew whenever app is replaced.
        harness.set_app(app.get());
    }

    // Draws a frame before reading, so a test may change the state and compare the ids at once.
    // The ids come in drawing order.
    std::vector<std::string> sections() {
        harness.frame();
        std::vector<std::string> ids;
        for (const auto& [id, rect] : app->files.sidebar.sections) ids.push_back(id);
        return ids;
    }
    const SidebarState& side() const { return app->files.sidebar; }
    std::string status_text() const { return app->ops.status ? app->ops.status->text : std::string(); }
    // Finds the first label that matches exactly. An empty result means that the last frame drew
    // no such row, be it absent, in a folded section or scrolled out of view. The index holds for
    // that frame alone, as the next one may draw other rows.
    std::optional<std::size_t> row(std::string_view label) const {
        const auto& labels = side().keys.labels;
        auto it = std::find(labels.begin(), labels.end(), label);
        if (it == labels.end()) return std::nullopt;
        return static_cast<std::size_t>(it - labels.begin());
    }
    // A section that wasn't drawn gives a default Rect rather than a failure, so a click or
    // comparison based on it says nothing unless the section is known to show.
    Rect header(std::string_view id) const {
        for (const auto& [sid, rect] : side().sections)
            if (sid == id) return rect;
        return {};
    }
    // Presses close to the left end at half height, which hits the title however short it is. The
    // position is that of the last frame, and callers draw another one to see the effect.
    void click_header(std::string_view id) {
        const Rect r = header(id);
        harness.click(r.min_x + 4, (r.min_y + r.max_y) / 2);
    }
    // The wheel turned over the sidebar (down for notches < 0), and the
    // frames that draw it scrolled.
    void scroll_sidebar(float notches) {
        // The wheel acts on what lies under the pointer, so the pointer is moved into the sidebar
        // before it turns.
        const Rect area = side().area;
        harness.move_mouse(area.min_x + 40, area.min_y + 200);
        harness.wheel(0, notches);
        harness.frames(2);
    }
    // A click on a row as the last frame drew it.
    void click_header_row(std::string_view label) {
        auto i = row(label);
        // A failed ASSERT leaves this helper, not the test that called it: the failure is
        // recorded, no click happens and the test runs on.
        ASSERT_TRUE(i) << label;
        const Rect r = side().keys.rects[*i];
        harness.click(r.min_x + 40, r.min_y + 8);
    }
    // Draws a frame first, so it also finds a row whose state was changed just before the call,
    // which click_header_row does not do.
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
    // The empty Favourites group still has its header, while Linux, saved searches and recent
    // folders are left out as long as their lists are empty.
    EXPECT_EQ(sections(), (Ids{"fm-quick", "group:Favourites", "fm-drives", "fm-net"}));
    app->files.prefs.recent = {dir.path().string()};
    app->files.prefs.searches = {SavedSearch{"Logs", dir.path().string(), "*.log"}};
    // A group that is both folded and empty keeps its place among the groups, after the ones
    // before it in the list.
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
    // Emptying the list takes "fm-linux" out again, while the recent server set next brings in
    // "rm-recent". The two server sections stand above everything the Files workspace shows.
    app->analysis.wsl.clear();
    app->files.prefs.recent_servers = {"sftp://box/srv"};
    EXPECT_EQ(sections(), (Ids{"rm-sites", "rm-recent", "fm-quick", "group:Favourites", "group:Clients", "fm-drives",
                               "fm-net", "fm-searches", "fm-recent"}));
}

// Tags, once there is one, comes last with the header every section has:
// its title and fold mark, no wider than they are and as high as the others.
TEST_F(Sidebar, TheTagsSectionHasTheSameHeaderAsTheOthers) {
    EXPECT_EQ(sections().back(), "fm-net");
    // The section follows from the marks, not from the disk: x.png is never created here, and its
    // tag "review" is enough to give a section and a row.
    app->marks.set((dir.path() / "x.png").string(), Mark{std::nullopt, {"review"}, ""});
    ASSERT_EQ(sections().back(), "fm-tags");
    // These rectangles stem from the frame that sections() drew in the check above, so all three
    // belong to the same layout.
    const Rect tags = header("fm-tags"), drives = header("fm-drives"), net = header("fm-net");
    EXPECT_FLOAT_EQ(tags.height(), drives.height());
    EXPECT_FLOAT_EQ(tags.min_x, drives.min_x);
    // "Network & Remote" is the longer title, so its header is the wider one.
    EXPECT_LT(tags.width(), net.width());
    EXPECT_GT(tags.min_y, net.max_y);
    harness.frame();
    EXPECT_TRUE(row("review"));
}

TEST_F(Sidebar, AbsentSectionsTakeNoSpace) {
    harness.frames(2);
    const float net_top = header("fm-net").min_y;
    app->analysis.wsl = {"/wsl/Debian"};
    harness.frames(2);
    // The new section brings a header and a row, which push the network section down by more than
    // 20 points.
    EXPECT_GT(header("fm-net").min_y, net_top + 20);
    app->analysis.wsl.clear();
    harness.frames(2);
    // Compared with the first position, so a leftover gap or spacing from the vanished section
    // would show.
    EXPECT_FLOAT_EQ(header("fm-net").min_y, net_top);
}

TEST_F(Sidebar, RecentStartsFoldedAndAFoldSurvivesSaveAndLoad) {
    app->files.prefs.recent = {(dir.path() / "recently").string()};
    harness.frames(2);
    // The section is drawn with its header, but the rows of a folded section are not recorded at
    // all, so row() finds nothing.
    EXPECT_FALSE(row("recently"));  // folded the first time
    EXPECT_TRUE(row("Home"));
    click_header("fm-recent");
    harness.frames(1);
    EXPECT_TRUE(row("recently"));
    click_header("fm-quick");
    harness.frames(1);
    EXPECT_FALSE(row("Home"));
    // ImGui's settings functions work on the current context, so the one that drew the folds has
    // to be made current before saving.
    ImGui::SetCurrentContext(harness.context());
    std::size_t n = 0;
    // Copied into a string because the text returned belongs to ImGui's context and is not the
    // caller's to keep.
    const std::string saved = ImGui::SaveIniSettingsToMemory(&n);

    // A second harness has a context of its own but is given the same App. The folds it shows
    // therefore have to come from the loaded settings and not from state carried over in a
    // context.
    gui::Harness again;
    ImGui::SetCurrentContext(again.context());
    // Loaded before the first frame of this context, so that the sections find their saved folds
    // when they are first drawn.
    ImGui::LoadIniSettingsFromMemory(saved.data(), saved.size());
    again.set_app(app.get());
    again.frames(2);
    // Both are the opposite of how a new window starts, with Quick access open and Recent folded,
    // so defaults could not pass these two checks.
    EXPECT_FALSE(row("Home"));
    EXPECT_TRUE(row("recently"));
}

// Follows the keyboard between two owners: keys.focus holds the sidebar's focused item, and
// lists_have_keys tells whether the file lists get the keys. Each step checks that the two change
// over together.
TEST_F(Sidebar, F6GoesInAndOutAndEnterOnAFavouriteOpensIt) {
    std::filesystem::create_directories(dir.path() / "fav");
    app->files.prefs.favourites[0].items.push_back(Fav{"", (dir.path() / "fav").string()});
    harness.frames(2);
    ASSERT_TRUE(side().keys.rows && !side().keys.rows->empty());
    harness.key(gui::Key::F6);
    harness.frames(1);
    ASSERT_TRUE(side().keys.focus);
    // Going in lands on the first row, not on the title above it.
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
    // Titles can take the focus although they are not in rows, so Down from Home needs two presses
    // to reach the favourite.
    EXPECT_NE(side().keys.focus, side().keys.rows->at(*row("fav")));  // the "Favourites" title
    harness.key(gui::Key::Down);
    harness.frames(1);
    ASSERT_EQ(side().keys.focus, side().keys.rows->at(*row("fav")));
    EXPECT_EQ(app->files.tab().place(), before);  // the arrows moved no list
    harness.key(gui::Key::Enter);
    harness.frames(1);
    EXPECT_EQ(app->files.tab().place(), Location::folder((dir.path() / "fav").string()));
    // Opening a place also gives the keyboard back to the lists, so the next arrow key moves in
    // the folder just opened.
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
    // The focused id is not among the rows, which is how a focused title can be told from a
    // focused row.
    EXPECT_FALSE(std::count(side().keys.rows->begin(), side().keys.rows->end(), *side().keys.focus));
    // Copied by value, since the focus is compared with it after every key below.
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
        // Folding removes the rows under the title, yet the focus has to stay on it, or the next
        // key of the table would go elsewhere.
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
    // A group's fold is a flag in the preferences, unlike that of Quick access or Recent, which is
    // kept in the toolkit's saved settings.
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
    // The pane starts in another folder, so the change of place after the drop can only come from
    // the drop.
    app->files.go_to(Location::folder((dir.path() / "elsewhere").string()));
    harness.frames(2);
    // Taken before the drag, from the frame just drawn; the dereference relies on the row being in
    // view.
    const Rect fav = side().keys.rects[*row("fav")];
    // The target 800, 400 lies in the file list, well to the right of the sidebar.
    harness.drag(fav.min_x + 40, fav.min_y + 12, 800, 400);
    harness.frames(2);
    EXPECT_EQ(app->files.tab().place(), Location::folder((dir.path() / "fav").string()));
    // Nothing was added, moved or copied.
    EXPECT_EQ(app->files.prefs.favourites[0].items.size(), 1u);
    // "elsewhere" was the folder listed under the drop, so a copy or move of the favourite's
    // folder would have ended up here.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "elsewhere"));
}

TEST_F(Sidebar, AFavouriteDroppedOnATabOpensItInThatTab) {
    std::filesystem::create_directories(dir.path() / "fav");
    std::filesystem::create_directories(dir.path() / "one");
    std::filesystem::create_directories(dir.path() / "two");
    app->files.prefs.favourites[0].items.push_back(Fav{"", (dir.path() / "fav").string()});
    app->files.go_to(Location::folder((dir.path() / "one").string()));
    app->files.open_in_new_tab(Location::folder((dir.path() / "two").string()));
    // Makes the first tab current, so that its close button is drawn and the drop goes to the tab
    // in front.
    app->files.pane().current = 0;
    harness.frames(2);
    // The close button of the current (first) tab lies at its right end.
    const gui::DrawnControl* drawn = harness.draw_log().find(gui::DrawSource::Tabs, "tab-x 0 0");
    ASSERT_TRUE(drawn);
    const Rect close = drawn->rect;
    const Rect fav = side().keys.rects[*row("fav")];
    // 40 points left of the close button is on the tab itself, so the drop neither hits the button
    // nor falls past the tab's end.
    harness.drag(fav.min_x + 40, fav.min_y + 12, close.min_x - 40, (close.min_y + close.max_y) / 2);
    harness.frames(2);
    // Still two tabs: the drop changes the place of the tab it hits, opens no third one and leaves
    // "two" as it was.
    ASSERT_EQ(app->files.pane().tabs.size(), 2u);
    EXPECT_EQ(app->files.pane().current, 0u);
    EXPECT_EQ(app->files.tab().place(), Location::folder((dir.path() / "fav").string()));
    EXPECT_EQ(app->files.pane().tabs[1].place(), Location::folder((dir.path() / "two").string()));
}

TEST_F(Sidebar, EscapeHandsTheKeyboardBackWithoutOpening) {
    harness.frames(2);
    // Kept to show that Escape, unlike Enter, leaves the pane's place alone although a row had the
    // focus.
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
    // The press is in the file list. It has to end the sidebar's focus by itself, without F6 or
    // Escape.
    harness.click(800, 400);
    harness.frames(1);
    EXPECT_TRUE(app->files.lists_have_keys);
    EXPECT_FALSE(side().keys.focus);
}

TEST_F(Sidebar, DraggingAFavouriteReordersTheGroup) {
    // A reference into the preferences, so the checks after the drag read the order the
    // application itself holds.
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

// A drag is no click: the favourite moves and the pane stays where it was,
// while a plain click on the moved favourite still opens it.
TEST_F(Sidebar, AFavouriteDraggedIntoAnotherGroupMovesWithoutOpening) {
    std::filesystem::create_directories(dir.path() / "moved");
    std::filesystem::create_directories(dir.path() / "here");
    app->files.prefs.favourites[0].items.push_back(Fav{"", (dir.path() / "moved").string()});
    app->files.prefs.favourites.push_back(FavGroup{"Clients", {}, false});
    const Location here = Location::folder((dir.path() / "here").string());
    app->files.go_to(here);
    harness.frames(2);
    const Rect fav = side().keys.rects[*row("moved")];
    // The second group is empty and has no rows to drop on, so its title has to accept the
    // favourite.
    const Rect clients = header("group:Clients");
    harness.drag(fav.min_x + 40, fav.min_y + 12, clients.min_x + 20, (clients.min_y + clients.max_y) / 2);
    harness.frames(2);
    EXPECT_TRUE(app->files.prefs.favourites[0].items.empty());
    ASSERT_EQ(app->files.prefs.favourites[1].items.size(), 1u);
    // The drag begins with a press on a row that opens on a click; the unchanged place shows that
    // the release did not count as one.
    EXPECT_EQ(app->files.tab().place(), here);
    click_row("moved");
    harness.frames(1);
    EXPECT_EQ(app->files.tab().place(), Location::folder((dir.path() / "moved").string()));
}

// Renaming is driven through fav_edit: setting it opens the box for the group or favourite at the
// given indexes, and it returns to Nothing once Enter or Escape has closed the box.
TEST_F(Sidebar, RenameBoxesCommitOnEnterAndCancelOnEscape) {
    auto& groups = app->files.prefs.favourites;
    harness.frames(1);
    app->files.sidebar.fav_edit = FavEdit{FavEdit::What::Group, 0, 0, "Favourites", true};
    // Gives the box the frames it needs to appear, take the keyboard and select its text before
    // anything is typed.
    harness.frames(3);
    harness.type("Work");  // the whole old name was selected: typing replaces it
    harness.frames(1);
    harness.key(gui::Key::Enter);
    harness.frames(2);
    EXPECT_EQ(groups[0].name, "Work");
    EXPECT_EQ(app->files.sidebar.fav_edit.what, FavEdit::What::Nothing);
    // Starts from the name committed above, so that a cancelled "Other" can be told from a saved
    // one.
    app->files.sidebar.fav_edit = FavEdit{FavEdit::What::Group, 0, 0, "Work", true};
    harness.frames(3);
    harness.type("Other");
    harness.frames(1);
    harness.key(gui::Key::Escape);
    harness.frames(2);
    EXPECT_EQ(groups[0].name, "Work");
    EXPECT_EQ(app->files.sidebar.fav_edit.what, FavEdit::What::Nothing);
}

// Typing at once after Rename… starts: every character counts, the
// first ones too, whichever frame the box takes the keyboard in.
TEST_F(Sidebar, TypingAsTheRenameBoxOpensKeepsEveryCharacter) {
    std::filesystem::create_directories(dir.path() / "proj");
    auto& items = app->files.prefs.favourites[0].items;
    items.push_back(Fav{"", (dir.path() / "proj").string()});
    const std::size_t i = items.size() - 1;
    harness.frames(2);
    // Runs once with one frame and once with two between opening the box and the first character,
    // to cover both sides of the moment it takes the keyboard.
    for (int settle = 1; settle < 3; ++settle) {
        app->files.sidebar.fav_edit = FavEdit{FavEdit::What::Favourite, 0, i, "proj", true};
        harness.frames(settle);
        // The text arrives in three parts with a frame after each. If the box selected its
        // contents again after "W", the "o" would replace it and the label would end up as "ork
        // projects".
        harness.type("W");
        harness.frame();
        harness.type("o");
        harness.frame();
        harness.type("rk projects");
        harness.frame();
        harness.key(gui::Key::Enter);
        harness.frames(2);
        EXPECT_EQ(items[i].label, "Work projects") << settle << " frames before typing";
        // Back to an empty label, so the second round can't pass on the text the first one left
        // behind.
        items[i].label.clear();
    }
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
    // Checks the preferences as they are handed out for saving, not merely the live flag the click
    // has changed.
    EXPECT_TRUE(app->files.to_prefs().favourites[0].folded);
    click_header("group:Favourites");
    harness.frames(1);
    EXPECT_FALSE(app->files.prefs.favourites[0].folded);
    EXPECT_TRUE(row("kept"));
}

TEST_F(Sidebar, F6WithEverythingFoldedDoesNothing) {
    // The group is folded through its flag; the other three sections get a click on their header
    // below.
    app->files.prefs.favourites[0].folded = true;
    app->analysis.drives.clear();
    harness.frames(2);
    for (const char* id : {"fm-quick", "fm-drives", "fm-net"}) {
        click_header(id);
        // Folding a section moves the headers below it. Without a frame in between, the next click
        // would use a position that is no longer right.
        harness.frames(1);
    }
    // A frame was drawn, so the list of rows exists but has no entry; F6 then finds nothing to
    // focus and the file lists keep the keyboard.
    ASSERT_TRUE(side().keys.rows);
    ASSERT_TRUE(side().keys.rows->empty());
    harness.key(gui::Key::F6);
    harness.frames(1);
    EXPECT_FALSE(side().keys.focus);
    EXPECT_TRUE(app->files.lists_have_keys);
}

TEST_F(Sidebar, QuickAccessShowsItsPlaceholderWhileTheLookupRuns) {
    // The test holds the sending end, so the lookup counts as running until it sends.
    auto [tx, rx] = make_channel<std::vector<QuickPlace>>();
    app->files.sidebar.quick.clear();
    app->files.sidebar.quick_rx = std::move(rx);
    harness.frames(2);
    // The distance from the bottom of one header to the top of the next is the height of the
    // section's contents, here that of the placeholder.
    const float pending = header("group:Favourites").min_y - header("fm-quick").max_y;
    EXPECT_FALSE(row("Home"));
    tx.send({{"Home", dir.path().string(), PlaceKind::Home}, {"Music", (dir.path() / "m").string(), PlaceKind::Music}});
    harness.frames(2);
    // The receiver is dropped once the answer has come. That is what separates a lookup still
    // running from one that found nothing.
    EXPECT_FALSE(side().quick_rx);
    EXPECT_TRUE(row("Home"));
    EXPECT_TRUE(row("Music"));
    // An empty list once it came: the section shows its header alone.
    app->files.sidebar.quick.clear();
    harness.frames(1);
    // With no lookup running, an empty list has no placeholder either, so the gap is smaller than
    // the one measured at the start.
    EXPECT_LT(header("group:Favourites").min_y - header("fm-quick").max_y, pending);
}

TEST_F(Sidebar, DrivesRowsThisPcAndTheComputerPage) {
    // A drive with neither a label nor any sizes still gets a row, named by its path, space
    // included. One with a label shows both, as in "Data (/mnt/data)".
    app->analysis.drives.push_back({"/mnt/my disk", "", 0, 0, false});
    harness.frames(2);
    EXPECT_TRUE(row("This PC"));
    EXPECT_TRUE(row("Data (/mnt/data)"));
    EXPECT_TRUE(row("/mnt/my disk"));
    // Drive rows are 30 points high, more than the 25 points from one row to the next in the saved
    // lists.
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
    // A job under way together with an empty list is the state before the first listing. The
    // waiting text is drawn but is not a row, so it doesn't count among the labels.
    app->analysis.drive_job = start_drive_listing();
    harness.frames(1);
    EXPECT_EQ(side().keys.labels.size(), 2u);  // This PC and Home
}

TEST_F(Sidebar, NetworkRowsAndOfflineEntriesRefuseDrops) {
    // Each entry has a mount point, the share and whether it is offline. The row is named by the
    // share without its leading slashes, so "//nas/photos" becomes "nas/photos".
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
    // The mount runs beside the frames and its outcome is picked up while drawing, so frames go on
    // with 5 ms pauses, for about two seconds at least before the test gives up.
    for (int i = 0; i < 400 && !reported; ++i) {
        harness.frames(1);
        // Compares the beginning alone, as the reason after the colon depends on the system.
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
    // One more frame, so that the rows are drawn from the finished listing.
    harness.frames(1);
    EXPECT_FALSE(row("nas/photos"));
}

TEST_F(Sidebar, RemoteSitesFindBoxAndGroupIndents) {
    app->switch_workspace(Workspace::Remote);
    auto& sites = app->files.prefs.sites;
    sites.clear();
    // Six sites are the most that show without the find box; the seventh, added below, brings it
    // in.
    for (int i = 0; i < 6; ++i) {
        SavedSite s;
        s.name = "site" + std::to_string(i);
        s.url = "sftp://h" + std::to_string(i) + "/";
        sites.push_back(s);
    }
    harness.frames(2);
    // From the header's bottom to the first site. Under 8 points means nothing is drawn between
    // them.
    const float gap6 = side().keys.rects[*row("site0")].min_y - header("rm-sites").max_y;
    EXPECT_LT(gap6, 8.0f);
    SavedSite seventh;
    seventh.name = "site6";
    seventh.url = "sftp://h6/";
    sites.push_back(seventh);
    harness.frames(2);
    const float gap7 = side().keys.rects[*row("site0")].min_y - header("rm-sites").max_y;
    // The first row has moved down by more than 20 points, the room the find box takes above the
    // sites.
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
    // The number counts the sites directly in the group: "Clients" says 1 although "Clients/Acme"
    // holds another one. Two spaces stand before the bracket.
    const float base = side().keys.rects[*row("Clients  (1)")].min_x;
    ASSERT_TRUE(row("Acme  (1)"));
    // A level of groups indents by 10 points and a site by 12 from its group's title. "client" is
    // thus at 12, the nested "Acme" at 10, and "acme" inside it at 10 + 12 = 22.
    EXPECT_FLOAT_EQ(side().keys.rects[*row("Acme  (1)")].min_x - base, 10.0f);
    EXPECT_FLOAT_EQ(side().keys.rects[*row("acme")].min_x - base, 22.0f);
    EXPECT_FLOAT_EQ(side().keys.rects[*row("client")].min_x - base, 12.0f);
}

// --- long saved lists -----------------------------------------------------------

constexpr std::size_t kMany = 100000;

// The rows of a long list: "{stem}0", "{stem}1", … under the folder.
std::vector<std::string> many_paths(const std::filesystem::path& dir, const std::string& stem, std::size_t n) {
    // Only strings are made and no folders are created: the rows of a saved list are drawn without
    // their folders existing.
    std::vector<std::string> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back((dir / (stem + std::to_string(i))).string());
    return out;
}

std::vector<Fav> many_favourites(const std::filesystem::path& dir, std::size_t n) {
    std::vector<Fav> out;
    // The list made here lives as long as the loop, so its strings can be moved out. With an empty
    // label a favourite shows the last part of its path, such as "f0".
    for (std::string& path : many_paths(dir, "f", n)) out.push_back(Fav{"", std::move(path)});
    return out;
}

std::vector<SavedSite> many_sites(std::size_t n, std::size_t groups = 0) {
    std::vector<SavedSite> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i].name = "site" + std::to_string(i);
        out[i].url = "sftp://h" + std::to_string(i) + "/";
        // Deals the sites out in turn: with 50 groups, site0, site50 and site100 all go to g0.
        // Zero groups leaves the sites ungrouped and also avoids a division by zero.
        if (groups) out[i].group = "g" + std::to_string(i % groups);
    }
    return out;
}

// Each saved list of the sidebar with many entries: the first rows
// show, but only as many rows are drawn as the sidebar has room for, and
// the sections below stay as far down as the whole list would put them.
TEST_F(Sidebar, ALongSavedListDrawsOnlyTheRowsInView) {
    // One saved list to try: how to fill it, the label of its first row and the section whose
    // position shows how much height the list takes.
    struct Case {
        const char* what;
        Workspace workspace;
        const char* folded_section;  // a section that starts folded, opened first
        std::function<void(App&, const std::filesystem::path&, std::size_t)> fill;
        std::string first_row;
        // Null where no position is compared; then only the number of rows drawn is checked.
        const char* section_below;
        // Cases whose work grows with the square of the length give a smaller number of their own.
        std::size_t many = kMany;
    };
    const std::filesystem::path d = dir.path();
    const Case cases[] = {
        {"favourites", Workspace::Files, nullptr,
         [](App& a, const std::filesystem::path& p, std::size_t n) { a.files.prefs.favourites[0].items = many_favourites(p, n); },
         "f0", "fm-drives"},
        {"recent", Workspace::Files, "fm-recent",
         [](App& a, const std::filesystem::path& p, std::size_t n) { a.files.prefs.recent = many_paths(p, "r", n); }, "r0",
         nullptr},
        {"saved searches", Workspace::Files, nullptr,
         [](App& a, const std::filesystem::path& p, std::size_t n) {
             // Appends to a list that fresh() has left empty for this case; for the others it puts
             // in one search as the section below.
             for (std::size_t i = 0; i < n; ++i) a.files.prefs.searches.push_back(SavedSearch{"s" + std::to_string(i), p.string(), "*.log"});
         },
         "s0", nullptr},
        {"network shares", Workspace::Files, nullptr,
         [](App& a, const std::filesystem::path&, std::size_t n) {
             for (std::size_t i = 0; i < n; ++i) a.files.prefs.servers.push_back("smb://nas/share" + std::to_string(i));
         },
         network_label("smb://nas/share0", "", ""), "fm-searches"},
        {"shares to reconnect", Workspace::Files, nullptr,
         [](App& a, const std::filesystem::path&, std::size_t n) {
             a.remote.reconnect.started = true;  // no mounting at the start
             for (std::size_t i = 0; i < n; ++i) a.files.prefs.reconnect_shares.push_back("smb://nas/again" + std::to_string(i));
         },
         network_label("smb://nas/again0", "", "smb://nas/again0"), "fm-searches", 2000},  // each looked for among the others
        {"sites under Network & Remote", Workspace::Files, nullptr,
         [](App& a, const std::filesystem::path&, std::size_t n) { a.files.prefs.sites = many_sites(n); }, "site0",
         "fm-searches"},
        {"sites", Workspace::Remote, nullptr,
         [](App& a, const std::filesystem::path&, std::size_t n) { a.files.prefs.sites = many_sites(n); }, "site0",
         "fm-quick"},
        {"recent servers", Workspace::Remote, nullptr,
         [](App& a, const std::filesystem::path&, std::size_t n) {
             for (std::size_t i = 0; i < n; ++i) a.files.prefs.recent_servers.push_back("sftp://h" + std::to_string(i) + "/srv");
         },
         "srv on h0", "fm-quick", 2000},  // their labels compare each with every other
    };
    // A fresh window with the list of `n` entries, and a saved search below
    // it so that each list has a section under it.
    auto fresh = [&](const Case& c, std::size_t n) {
        // The new App takes the old one's place, so SetUp has to follow at once: it points the
        // harness at the new one and sets the fixed state again.
        app = App::create(AppStart{});
        SetUp();
        // SetUp leaves these four lists alone, so they are emptied here to keep entries from
        // outside the case from adding rows.
        app->files.prefs.sites.clear();
        app->files.prefs.servers.clear();
        app->files.prefs.recent_servers.clear();
        app->files.prefs.reconnect_shares.clear();
        if (std::string_view(c.what) != "saved searches")
            app->files.prefs.searches = {SavedSearch{"Logs", d.string(), "*.log"}};
        // After SetUp, which switches to the Files workspace, and before the list is filled.
        app->switch_workspace(c.workspace);
        c.fill(*app, d, n);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Where the section below lies with three entries.
        fresh(c, 3);
        harness.frames(2);
        if (c.folded_section) {
            // Opened in the short run only. The fold lives in the harness's context, which
            // outlasts the change of App, so the section is still open in the long run; a second
            // click would fold it.
            click_header(c.folded_section);
            harness.frames(1);
        }
        ASSERT_TRUE(row(c.first_row));
        const float three_below = c.section_below ? header(c.section_below).min_y : 0.0f;
        // Counts the rows of the other sections too, so the bound below allows for them.
        const std::size_t three_rows = side().keys.labels.size();
        fresh(c, c.many);
        harness.frames(2);
        ASSERT_TRUE(row(c.first_row));
        // 820 points hold about 33 rows.
        EXPECT_LT(side().keys.labels.size(), three_rows + 60);
        if (c.section_below) {
            const float pitch = 25.0f;  // a row and the spacing under it
            // The list grows by many - 3 rows: 1997 × 25 = 49925 points for 2000 entries. The 64
            // points of leeway take in what doesn't grow with the rows, such as the find box that
            // three sites don't bring up but a long list does, and the rounding of floats this
            // large.
            EXPECT_NEAR(header(c.section_below).min_y - three_below, pitch * static_cast<float>(c.many - 3), 64.0f);
        }
    }
}

TEST_F(Sidebar, ALongListScrolledShowsTheRowsInViewWhereTheyBelong) {
    app->files.prefs.favourites[0].items = many_favourites(dir.path(), kMany);
    harness.frames(2);
    ASSERT_TRUE(row("f0"));
    scroll_sidebar(-400);
    const Rect area = side().area;
    ASSERT_FALSE(row("f0"));
    // The rows drawn now lie where the whole list puts them, one after the
    // other, and fill the sidebar.
    std::vector<std::size_t> shown;
    // Collects the indexes of the favourites' rows; no other label in this state starts with a
    // small "f".
    for (std::size_t i = 0; i < side().keys.labels.size(); ++i)
        if (side().keys.labels[i].rfind("f", 0) == 0) shown.push_back(i);
    // Besides showing that the view is filled, this makes sure there is a first row for the checks
    // at the end.
    ASSERT_GT(shown.size(), 25u);
    EXPECT_LT(shown.size(), 60u);
    for (std::size_t k = 1; k < shown.size(); ++k) {
        // Drops the "f" and reads the number, so "f123" gives 123, its position in the list.
        const std::size_t a = std::stoul(side().keys.labels[shown[k - 1]].substr(1));
        const std::size_t b = std::stoul(side().keys.labels[shown[k]].substr(1));
        EXPECT_EQ(b, a + 1);
        EXPECT_FLOAT_EQ(side().keys.rects[shown[k]].min_y - side().keys.rects[shown[k - 1]].min_y, 25.0f);
    }
    const std::size_t first = std::stoul(side().keys.labels[shown.front()].substr(1));
    // Shows that the wheel really went far down the list; otherwise the checks on spacing could
    // pass near the top.
    EXPECT_GT(first, 100u);
    const Rect top = side().keys.rects[shown.front()];
    // The first row starts no later than one row below the top edge and ends inside the view, so
    // there is neither a gap above it nor a row drawn far out of sight.
    EXPECT_LE(top.min_y, area.min_y + 25.0f);
    EXPECT_GT(top.max_y, area.min_y);
}

// The last section's long list scrolls all the way to its last row.
TEST_F(Sidebar, TheLastRowOfALongListAtTheBottomCanBeScrolledTo) {
    app->files.prefs.recent = many_paths(dir.path(), "r", 2000);
    harness.frames(2);
    click_header("fm-recent");
    harness.frames(1);
    ASSERT_TRUE(row("r0"));
    // Far more than the 2000 rows need, so the scrolling has to stop at the end of the contents by
    // itself.
    scroll_sidebar(-100000);
    const Rect area = side().area;
    ASSERT_TRUE(row("r1999"));
    const Rect last = side().keys.rects[*row("r1999")];
    EXPECT_LE(last.max_y, area.max_y);
    // Near the bottom edge as well as fully in view: no long empty stretch may follow the last
    // row.
    EXPECT_GT(last.min_y, area.max_y - 100);
}

TEST_F(Sidebar, ChangesToALongFavouriteListShowInTheNextFrame) {
    auto& groups = app->files.prefs.favourites;
    groups[0].items = many_favourites(dir.path(), kMany);
    harness.frames(2);
    ASSERT_TRUE(row("f0"));
    // Added at the top, renamed, removed, folded and opened.
    groups[0].items.insert(groups[0].items.begin(), Fav{"", (dir.path() / "new").string()});
    harness.frames(1);
    ASSERT_TRUE(row("new"));
    EXPECT_LT(side().keys.rects[*row("new")].min_y, side().keys.rects[*row("f0")].min_y);
    // The insertion has moved "f0" to index 1. A label takes the place of the path's last part, so
    // the row "f0" vanishes although its path is unchanged.
    groups[0].items[1].label = "Renamed";
    harness.frames(1);
    EXPECT_TRUE(row("Renamed"));
    EXPECT_FALSE(row("f0"));
    groups[0].items.erase(groups[0].items.begin());
    harness.frames(1);
    EXPECT_FALSE(row("new"));
    // With "new" gone, the renamed entry is first again and "f1" follows it directly, so the rows
    // agree with the list in order as well as in name.
    EXPECT_EQ(side().keys.labels[*row("Renamed") + 1], "f1");
    const std::size_t open_rows = side().keys.labels.size();
    click_header("group:Favourites");
    harness.frames(1);
    EXPECT_FALSE(row("Renamed"));
    // Fewer rows rather than none, since the sections below the group move up into view.
    EXPECT_LT(side().keys.labels.size(), open_rows);
    click_header("group:Favourites");
    harness.frames(1);
    EXPECT_TRUE(row("Renamed"));
}

TEST_F(Sidebar, TheArrowsWalkALongListRowByRowPastTheView) {
    app->files.prefs.favourites[0].items = many_favourites(dir.path(), 200);
    harness.frames(2);
    harness.key(gui::Key::F6);  // Home
    harness.frames(1);
    harness.key(gui::Key::Down);  // the group's title
    harness.frames(1);
    for (std::size_t i = 0; i < 60; ++i) {
        SCOPED_TRACE(i);
        harness.key(gui::Key::Down);
        harness.frames(1);
        // The row has to be drawn to be found. As about 33 rows fit, the later steps pass only if
        // the sidebar scrolls along with the focus, within the one frame after the key.
        const auto at = row("f" + std::to_string(i));
        ASSERT_TRUE(at);
        ASSERT_EQ(side().keys.focus, side().keys.rows->at(*at));
    }
    // And up again.
    for (std::size_t i = 59; i-- > 40;) {
        harness.key(gui::Key::Up);
        harness.frames(1);
        const auto at = row("f" + std::to_string(i));
        ASSERT_TRUE(at) << i;
        ASSERT_EQ(side().keys.focus, side().keys.rows->at(*at)) << i;
    }
}

TEST_F(Sidebar, AFavouriteDraggedInAScrolledLongListLandsWhereItIsDropped) {
    auto& items = app->files.prefs.favourites[0].items;
    items = many_favourites(dir.path(), 2000);
    harness.frames(2);
    scroll_sidebar(-60);
    const Rect area = side().area;
    std::optional<std::size_t> a_at;
    for (std::size_t i = 0; i < side().keys.labels.size() && !a_at; ++i)
        if (side().keys.labels[i].rfind("f", 0) == 0 && side().keys.rects[i].min_y > area.min_y + 100) a_at = i;
    ASSERT_TRUE(a_at);
    const std::string a = side().keys.labels[*a_at];
    // The list is still in its first order, so the number in the label is also the index in items.
    const std::size_t n = std::stoul(a.substr(1));
    const std::string c = "f" + std::to_string(n + 3);
    ASSERT_TRUE(row(c));
    const Rect ra = side().keys.rects[*a_at];
    const Rect rc = side().keys.rects[*row(c)];
    // Onto the lower half of c: after it.
    harness.drag(ra.min_x + 40, ra.min_y + 12, rc.min_x + 40, rc.min_y + 20);
    harness.frames(2);
    ASSERT_EQ(items.size(), 2000u);
    // Rows between the two places move up by one. With n = 50, f50 dropped after f53 gives f51 at
    // 50, f53 at 52 and f50 at 53.
    EXPECT_EQ(last_part(items[n].path), "f" + std::to_string(n + 1));
    EXPECT_EQ(last_part(items[n + 2].path), c);
    EXPECT_EQ(last_part(items[n + 3].path), a);
}

// The saved sites are filtered, grouped and sorted once per change of the
// sites, the find text or a group's fold, never in a frame where none of
// them changed; each change shows in the next frame.
TEST_F(Sidebar, SitesAreGroupedAndSortedAgainOnlyAfterAChange) {
    app->switch_workspace(Workspace::Remote);
    auto& sites = app->files.prefs.sites;
    // 5000 sites in 50 groups make 100 in each, hence the "g0  (100)" below.
    sites = many_sites(5000, 50);
    harness.frames(2);
    ASSERT_TRUE(row("g0  (100)"));
    ASSERT_TRUE(row("site0"));
    // A reference to the sidebar's own counter, so each reading gives its present value. It counts
    // the times the rows were built.
    const std::size_t& built = side().rows_built;
    // Draws two frames with nothing changed and returns how many builds they caused.
    auto idle = [&] {
        const std::size_t before = built;
        harness.frames(2);
        return built - before;
    };
    EXPECT_EQ(idle(), 0u);
    // The steps build on one another and have to run in this order. The removal takes out the site
    // added just before. site50 belongs to g0, so making it a favourite lowers that group's count
    // from 100 to 99, the label the fold clicks look for. site4949 is in g49, as 4949 % 50 = 49,
    // and is the one match there.
    const struct {
        const char* what;
        std::function<void()> change;
        std::function<bool()> shows;
    } changes[] = {
        {"renamed", [&] { sites[0].name = "a first"; }, [&] { return row("a first") && !row("site0"); }},
        {"added", [&] { sites.push_back(SavedSite{.name = "loose", .url = "sftp://loose/"}); },
         [&] { return row("loose").has_value(); }},
        {"removed", [&] { sites.pop_back(); }, [&] { return !row("loose"); }},
        // Favourites come first and leave their group.
        {"made a favourite", [&] { sites[50].favourite = true; },
         [&] { return row("site50") && row("g0  (99)") && *row("site50") < *row("g0  (99)"); }},
        {"found", [&] { app->files.sidebar.sites_find = "site4949"; },
         [&] { return row("site4949") && row("g49  (1)") && !row("a first") && !row("site50"); }},
        {"found no more", [&] { app->files.sidebar.sites_find.clear(); }, [&] { return row("a first").has_value(); }},
        {"folded", [&] { click_header_row("g0  (99)"); }, [&] { return row("g0  (99)") && !row("a first"); }},
        {"opened", [&] { click_header_row("g0  (99)"); }, [&] { return row("a first").has_value(); }},
    };
    for (const auto& step : changes) {
        SCOPED_TRACE(step.what);
        // Read before the change, because the click of a fold step may draw frames and build the
        // rows before harness.frame() is reached.
        const std::size_t before = built;
        step.change();
        harness.frame();
        // More than before, not exactly one more: what matters is that the change caused a build,
        // and the idle check afterwards that the building stopped.
        EXPECT_GT(built, before);
        EXPECT_TRUE(step.shows());
        EXPECT_EQ(idle(), 0u);
    }
}

TEST_F(Sidebar, AddToFavouritesFromTheRowMenuCommand) {
    harness.frames(1);
    PaneRequests req;
    // The command and the paths it applies to are handed over as a pane would pass them on,
    // without opening a menu.
    req.command = std::pair{FilesCommand{FilesCode::AddToFavourites}, std::vector{dir.path().string()}};
    apply_pane_output(*app, std::move(req));
    EXPECT_EQ(status_text(), "Added to Favourites");
    // Asked with a slash at the end, which the stored path was added without: both spellings count
    // as the same folder.
    EXPECT_TRUE(app->files.is_favourite(dir.path().string() + "/"));
    PaneRequests again;
    again.command = std::pair{FilesCommand{FilesCode::AddToFavourites}, std::vector{dir.path().string()}};
    apply_pane_output(*app, std::move(again));
    // Adding the same folder a second time is answered with a message of its own.
    EXPECT_EQ(status_text(), "Already in Favourites");
    harness.frames(1);
    EXPECT_TRUE(row(dir.path().filename().string()));
}

}  // namespace
}  // namespace quill
