// The scan browser's state over an installed analysis: navigation and
// history, following the map, tabs, the display-order cache and the
// selection rules.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/analysis/lifecycle.hpp"
#include "app/analysis/tree_row.hpp"
#include "app/analysis/tree_change.hpp"
#include "app/app.hpp"
#include "app/browser/browser.hpp"

namespace quill {
namespace {

ScanNode file(std::string name, std::uint64_t size) {
    return ScanNode{.name = std::move(name), .size = size, .files = 1, .newest = 1};
}
ScanNode folder(std::string name, std::vector<ScanNode> kids) {
    ScanNode f{.children = std::move(kids), .name = std::move(name), .is_dir = true};
    for (const auto& c : f.children) {
        f.size += c.size;
        f.files += c.is_dir ? c.files : 1;
    }
    std::stable_sort(f.children.begin(), f.children.end(), [](const ScanNode& a, const ScanNode& b) { return a.size > b.size; });
    return f;
}

// root: proj/ (render/ (f1 400, f2 300), src/ (m 50)), big.iso 200, a.txt 10, b.txt 5
std::shared_ptr<ScanNode> tree(bool with_render = true) {
    std::vector<ScanNode> proj_kids{folder("src", {file("m", 50)})};
    if (with_render) proj_kids.push_back(folder("render", {file("f1", 400), file("f2", 300)}));
    return std::make_shared<ScanNode>(
        folder("root", {folder("proj", std::move(proj_kids)), file("big.iso", 200), file("a.txt", 10), file("b.txt", 5)}));
}

class BrowserState : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quill-browser-test-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
        ::setenv("APPDATA", dir_.c_str(), 1);
        app_ = App::create(AppStart{});
        install(tree());
        sync();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    void install(std::shared_ptr<ScanNode> t) { install_analysis(*app_, Analysis{.root_path = "/data", .tree = std::move(t), .scan_settings = app_->settings}); }
    void sync() { sync_browser(*app_, Rect{0, 0, 100, 100}, std::nullopt); }
    NodePath at(std::string_view path) { return folder_path_of(*app_, path); }
    Browser& b() { return app_->browser; }
    std::string dir_;
    std::unique_ptr<App> app_;
};

TEST_F(BrowserState, HistoryAndNearestFolders) {
    EXPECT_EQ(b().path, NodePath{});
    EXPECT_EQ(b().tab().folder, "/data");
    go_to_node(*app_, at("/data/proj/render"));
    EXPECT_EQ(b().tab().back, std::vector<std::string>{"/data"});
    EXPECT_EQ(app_->analysis.view.focus, b().path);
    // The same folder again adds nothing to Back but still asks to reveal.
    b().reveal = false;
    go_to_node(*app_, b().path);
    EXPECT_EQ(b().tab().back.size(), 1u);
    EXPECT_TRUE(b().reveal);
    go_to_node(*app_, at("/data/proj/src"));
    // A rescan without render/: Back to it shows proj/, and src/ moves to Forward.
    install(tree(false));
    sync();
    EXPECT_EQ(b().tab().folder, "/data/proj/src");
    browser_back(*app_);
    EXPECT_EQ(b().tab().folder, "/data/proj");
    EXPECT_EQ(b().tab().forward, std::vector<std::string>{"/data/proj/src"});
    browser_forward(*app_);
    EXPECT_EQ(b().tab().folder, "/data/proj/src");
    // Up leaves the folder it came from selected.
    browser_up(*app_);
    EXPECT_EQ(b().tab().folder, "/data/proj");
    EXPECT_EQ(app_->analysis.node_fs_path(*app_->analysis.view.selection), "/data/proj/src");
    browser_up(*app_);
    const auto back = b().tab().back.size();
    browser_up(*app_);  // at the root: nothing
    EXPECT_EQ(b().tab().back.size(), back);
    // Paths outside the tree resolve to the root; a file to its folder.
    EXPECT_EQ(at("/elsewhere/x"), NodePath{});
    EXPECT_EQ(at("/data/proj/src/m"), at("/data/proj/src"));
}

TEST_F(BrowserState, FollowsTheMapAndTheSelection) {
    // A zoom of the map moves the browser without a Back entry.
    app_->analysis.view.focus = at("/data/proj");
    sync();
    EXPECT_EQ(b().tab().folder, "/data/proj");
    EXPECT_TRUE(b().tab().back.empty());
    // A click on the map on an item in another folder: Back entry, its folder, selected.
    const NodePath f1 = *tree_path_of(*app_, "/data/proj/render/f1");
    app_->analysis.view.selection = f1;
    sync();
    EXPECT_EQ(b().tab().folder, "/data/proj/render");
    EXPECT_EQ(b().tab().back, std::vector<std::string>{"/data/proj"});
    EXPECT_EQ(b().anchor, f1.back());
    // Selecting the folder shown itself does not move the browser.
    app_->analysis.view.selection = b().path;
    sync();
    EXPECT_EQ(b().tab().folder, "/data/proj/render");
    EXPECT_EQ(b().tab().back.size(), 1u);
}

TEST_F(BrowserState, Tabs) {
    go_to_node(*app_, at("/data/proj"));
    b().tab().layout = BrowserLayout::Icons;
    open_in_new_browser_tab(*app_, "/data/proj/src");
    ASSERT_EQ(b().tabs.size(), 2u);
    EXPECT_EQ(b().active, 1u);
    EXPECT_EQ(b().layout(), BrowserLayout::Icons);
    EXPECT_TRUE(b().tab().back.empty());
    EXPECT_EQ(b().tab().folder, "/data/proj/src");
    open_in_new_browser_tab(*app_, "/data");  // inserted after the active one
    EXPECT_EQ(b().active, 2u);
    switch_browser_tab(*app_, 0);
    EXPECT_EQ(b().tab().folder, "/data/proj");
    switch_browser_tab(*app_, 2);
    // Closing a tab before the active one keeps it, without loading it.
    b().reveal = false;
    close_browser_tab(*app_, 0);
    EXPECT_EQ(b().active, 1u);
    EXPECT_FALSE(b().reveal);
    // Closing the active last tab activates the new last one.
    close_browser_tab(*app_, 1);
    EXPECT_EQ(b().active, 0u);
    EXPECT_EQ(b().tab().folder, "/data/proj/src");
    close_browser_tab(*app_, 0);  // the last tab stays
    EXPECT_EQ(b().tabs.size(), 1u);
    switch_browser_tab(*app_, 9);
    EXPECT_EQ(b().active, 0u);
}

TEST_F(BrowserState, DisplayOrderIsCachedPerTreeSortAndDirection) {
    auto first = browser_order(*app_, {});
    EXPECT_EQ(browser_order(*app_, {}), first);  // the same list
    b().sort = BrowserSort::Name;
    auto by_name = browser_order(*app_, {});
    EXPECT_NE(by_name, first);
    b().reversed = true;
    EXPECT_NE(browser_order(*app_, {}), by_name);
    auto again = browser_order(*app_, {});
    install(tree());
    sync();
    EXPECT_NE(browser_order(*app_, {}), again);
    EXPECT_TRUE(browser_order(*app_, {9, 9})->empty());
}

TEST_F(BrowserState, SelectionRules) {
    // Root in Size order: proj, big.iso, a.txt, b.txt (positions 0..3).
    const NodePath proj{0}, iso{1}, a{2}, bt{3};
    select_in_browser(*app_, iso);
    // Ctrl on the only selected item leaves it selected.
    browser_click(*app_, iso, {.ctrl = true});
    EXPECT_TRUE(b().multi.empty());
    EXPECT_EQ(app_->analysis.view.selection, iso);
    browser_click(*app_, iso, {.ctrl = true});  // back in
    browser_click(*app_, a, {.ctrl = true});
    EXPECT_EQ(b().multi, (std::set<std::uint32_t>{1, 2}));
    EXPECT_EQ(browser_selected_positions(*app_), (std::vector<std::uint32_t>{1, 2}));
    // Ctrl on one of two leaves the other as the single selection.
    browser_click(*app_, a, {.ctrl = true});
    EXPECT_TRUE(b().multi.empty());
    EXPECT_EQ(app_->analysis.view.selection, iso);
    // Shift ranges from the anchor (the last Ctrl-click) by display position.
    browser_click(*app_, bt, {.shift = true});
    EXPECT_EQ(b().multi, (std::set<std::uint32_t>{2, 3}));
    EXPECT_EQ(app_->analysis.view.selection, bt);
    // A background click keeps the single selection.
    browser_clear_multi(*app_);
    EXPECT_EQ(app_->analysis.view.selection, bt);
    // Select all, then a move from the selected item; moves clamp.
    browser_select_all(*app_);
    EXPECT_EQ(b().multi.size(), 4u);
    browser_move(*app_, -20);
    EXPECT_EQ(app_->analysis.view.selection, proj);
    EXPECT_TRUE(b().multi.empty());
    browser_jump(*app_, 99);
    EXPECT_EQ(app_->analysis.view.selection, bt);
    // Shift right after entering a folder is a plain click.
    go_to_node(*app_, at("/data/proj/render"));
    const NodePath f2 = b().path;
    browser_click(*app_, NodePath{f2[0], f2[1], 1}, {.shift = true});
    EXPECT_TRUE(b().multi.empty());
    // Down with nothing selected here selects the first, Up the last.
    app_->analysis.view.selection.reset();
    browser_move(*app_, 1);
    EXPECT_EQ(app_->analysis.view.selection->back(), (*browser_order(*app_, b().path))[0]);
    app_->analysis.view.selection.reset();
    browser_move(*app_, -1);
    EXPECT_EQ(app_->analysis.view.selection->back(), browser_order(*app_, b().path)->back());
}

TEST_F(BrowserState, FilesOpensAtTheFolderInViewWithItsSelectedItems) {
    app_->switch_workspace(Workspace::Analysis);
    // Root in Size order: proj, big.iso, a.txt, b.txt (positions 0..3).
    select_in_browser(*app_, NodePath{2});
    browser_click(*app_, NodePath{3}, {.ctrl = true});
    ASSERT_EQ(b().multi.size(), 2u);
    app_->switch_workspace(Workspace::Files);
    const Tab& tab = app_->files.tab();
    EXPECT_EQ(tab.place().dir, std::optional<std::string>("/data"));
    EXPECT_EQ(tab.selection, (std::set<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(tab.pending_focus, std::optional<std::string>("b.txt"));
    // In the folder tree only the one selected item goes over.
    app_->switch_workspace(Workspace::Analysis);
    b().tab().layout = BrowserLayout::Tree;
    select_in_browser(*app_, NodePath{1});
    app_->switch_workspace(Workspace::Files);
    EXPECT_EQ(app_->files.tab().selection, std::set<std::string>{"big.iso"});
}

TEST_F(BrowserState, AHugeFolderSortsOnAWorkerAndIsSortingMeanwhile) {
    // More names than the interface thread sorts itself, given in an order
    // the sort must change.
    std::vector<ScanNode> kids;
    const std::size_t n = kSortOffThread + 1000;
    kids.reserve(n);
    for (std::size_t i = n; i-- > 0;) kids.push_back(file("n" + std::to_string(i), 1));
    install(std::make_shared<ScanNode>(folder("root", std::move(kids))));
    sync();
    b().sort = BrowserSort::Name;
    auto first = browser_order(*app_, {});
    EXPECT_TRUE(first->empty());
    EXPECT_TRUE(browser_sorting(*app_, {}));
    // Moving the selection finds nothing to move to while it sorts.
    browser_move(*app_, 1);
    EXPECT_FALSE(app_->analysis.view.selection && !app_->analysis.view.selection->empty());
    std::shared_ptr<const std::vector<std::uint32_t>> order;
    for (int i = 0; i < 2000; ++i) {
        order = browser_order(*app_, {});
        if (!order->empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(order->size(), n);
    EXPECT_FALSE(browser_sorting(*app_, {}));
    const ScanNode& root = *app_->analysis.shown_tree();
    EXPECT_EQ(root.children[order->front()].name, "n0");
    EXPECT_EQ(root.children[(*order)[1]].name, "n1");
    EXPECT_EQ(root.children[order->back()].name, "n" + std::to_string(n - 1));
    EXPECT_EQ(browser_order(*app_, {}), order);  // cached from now on
    // Another sort key starts again; a small folder is sorted at once.
    b().sort = BrowserSort::Size;
    EXPECT_TRUE(browser_order(*app_, {})->empty());
    EXPECT_TRUE(browser_sorting(*app_, {}));
    // The worker ends before the test does: a sort still running when the
    // test program's statics go would outlive what it uses.
    for (int i = 0; i < 2000 && browser_sorting(*app_, {}); ++i) {
        browser_order(*app_, {});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    install(tree());
    sync();
    EXPECT_EQ(browser_order(*app_, {})->size(), 4u);
    EXPECT_FALSE(browser_sorting(*app_, {}));
}

TEST_F(BrowserState, TheTreeHeaderSortsByItsKeysInTheirFirstDirections) {
    AnalysisPage& page = app_->analysis;
    const struct {
        TreeSort click;
        TreeSort key;
        bool descending;
    } clicks[] = {
        {TreeSort::Name, TreeSort::Name, false},  // names start A to Z
        {TreeSort::Name, TreeSort::Name, true},   // the same key again: the other way round
        {TreeSort::Files, TreeSort::Files, true},
        {TreeSort::LastChange, TreeSort::LastChange, true},
        {TreeSort::LastChange, TreeSort::LastChange, false},
        {TreeSort::Size, TreeSort::Size, true},
    };
    for (const auto& c : clicks) {
        page.view.tree_rows = std::vector<NodePath>{};
        pick_tree_sort(page, c.click);
        EXPECT_EQ(page.sort_column, c.key);
        EXPECT_EQ(page.sort_descending, c.descending);
        EXPECT_FALSE(page.view.tree_rows);  // listed again
    }
    // By name the tree takes the natural name order.
    install(std::make_shared<ScanNode>(
        folder("root", {file("shot10.exr", 5), file("Shot9.exr", 4), file("shot1.exr", 30), file("b", 1)})));
    page.view.expanded.insert(NodePath{});
    pick_tree_sort(page, TreeSort::Name);
    ASSERT_EQ(page.sort_column, TreeSort::Name);
    ASSERT_FALSE(page.sort_descending);
    std::vector<NodePath> rows;
    NodePath path;
    page.visible_tree_rows(*page.shown_tree(), path, rows);
    std::vector<std::string> names;
    for (std::size_t i = 1; i < rows.size(); ++i) names.push_back(node_at(*page.shown_tree(), rows[i])->name);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "shot1.exr", "Shot9.exr", "shot10.exr"}));
}

}  // namespace
}  // namespace quill
