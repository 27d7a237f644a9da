// The Storage Analysis page through the headless harness: the scan's life
// (newer scans, Cancel, refreshes, kept analyses, unreadable counts), the
// folder box and chooser, the drive list, the scanning view's figures and
// rows, the status bar's texts and what the tree row painter draws.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "app/app.hpp"
#include "app/frames_until.hpp"
#include "app/analysis/filter_bar.hpp"
#include "app/analysis/lifecycle.hpp"
#include "app/analysis/side_tabs.hpp"
#include "app/analysis/tree_change.hpp"
#include "app/analysis/page.hpp"
#include "app/analysis/scanning_view.hpp"
#include "app/analysis/tree_helpers.hpp"
#include "app/analysis/tree_row.hpp"
#include "app/analysis/map_toolbar.hpp"
#include "app/analysis/sunburst.hpp"
#include "app/browser/dock.hpp"
#include "app/shell/toolbar.hpp"
#include "base/units.hpp"
#include "base/utf8.hpp"
#include "gui/fonts.hpp"
#include "gui/harness.hpp"
#include "gui/widgets.hpp"
#include "map/tiles.hpp"
#include "platform/folder_dialog.hpp"
#include "scan/synthetic.hpp"
#include "app/drawn_items.hpp"
#include "support/channel_wait.hpp"
#include "gui/theme.hpp"
#include "gui/contrast.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Makes the missing parent folders and fills the file with `bytes` letters, so a test can predict
// the totals of a scan by adding its calls up. The stream is a temporary that closes at the end of
// its statement, so the file is complete before a scan starts.
void write_file(const fs::path& p, std::size_t bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
}

using testing::drawn_in_window;

// The same for an item of one of the page's panels.
template <class... Ids>
std::optional<Rect> drawn_item(gui::Harness& h, const std::string& panel, const Ids&... ids) {
    // Panels draw into windows named "##panel-" plus the panel's name, so "toolbar" is looked up
    // in "##panel-toolbar". The result is empty when the item was not drawn there, which the
    // narrow window test uses to show that a button was left out.
    return drawn_in_window(h, "##panel-" + panel, ids...);
}

// Holds back the listing of chosen folders until released.
struct Gate {
    // `lock` guards `open`; `waiting` is atomic because the test reads it without the lock while a
    // scan's worker raises it. Tests share the gate through a shared_ptr that the lister holds
    // too, so it outlives a worker that is still waiting when its test has moved on.
    std::mutex lock;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> waiting{0};
    void release() {
        {
            std::lock_guard g(lock);
            // Set under the lock so that a worker between testing `open` and falling asleep can't
            // miss the notification that follows. The gate is not closed again, so a later wait
            // passes straight through.
            open = true;
        }
        cv.notify_all();
    }
    void wait() {
        // Counted before blocking, so a test that sees a number above zero knows the worker has
        // reached the held folder and can't get past it until release. The count does not go down
        // again.
        ++waiting;
        std::unique_lock g(lock);
        // The predicate covers both a release that came before this wait and a wake-up without a
        // notification.
        cv.wait(g, [&] { return open; });
    }
};

// The page's frames as the application draws them: results collected
// first, the toolbar row, then the page.
class PageFrames final : public gui::Application {
public:
    explicit PageFrames(App& app) : app_(app) {}
    void update(gui::Frame& frame) override {
        // The order is part of what the tests check. Finished scans and chooser answers are
        // collected before drawing, so the page shows them in the same frame. The help regions are
        // emptied because drawing registers them anew; region_of would otherwise find rectangles
        // of earlier frames. Requests made while drawing are routed last.
        poll_scan(app_, frame);
        poll_folder_chooser(app_, frame);
        app_.help_regions.clear();
        toolbar = frame.panels->panel(gui::PanelSide::Top, "toolbar", {.min_size = 20}, [&] { scan_bar(app_, frame); });
        storage_analysis_page(app_, frame, app_.analysis_tree_panel(frame));
        app_.route_requests();
    }
    void save(SettingsStore&) override {}
    Rect toolbar;

private:
    App& app_;
};

class Page : public ::testing::Test {
protected:
    void SetUp() override {
        // Unset before the application is created, so values left in the environment of whoever
        // runs the tests can't reach it.
        for (const char* v : {"VORNIK_SYNTHETIC", "VORNIK_FILTER", "VORNIK_FILTER_ONLY"}) ::unsetenv(v);
        app_ = App::create(AppStart{});
        app_->admin.prompt_pending = false;
        frames_ = std::make_unique<PageFrames>(*app_);
        // The harness is handed a plain pointer, so frames_ must stay alive for as long as frames
        // are run. The first frame is drawn here so that a test starts with a page that has been
        // laid out once.
        h_.set_app(frames_.get());
        h_.frame();
    }

    // The map's tile builds may still run when a test ends, drawn or not;
    // they finish before the process goes on to its end.
    void TearDown() override {
        // The frames hold a reference to the application and therefore go first. The wait comes
        // after both, when no further frame can start a tile build.
        frames_.reset();
        app_.reset();
        EXPECT_TRUE(testing::wait_until([] { return unfinished_tile_builds() == 0; }, 10s))
            << "the map's tile builds never ended";
    }

    AnalysisPage& page() { return analysis_page(*app_); }

    // Runs frames until the running scan reported (or ten seconds pass).
    bool finish_scan() {
        // Scan results reach the page only through update, so waiting without drawing frames would
        // never end: each turn runs a frame, whose poll_scan clears page().scan once the worker
        // has reported. The steady clock keeps the limit independent of changes to the system
        // time.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (page().scan) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            h_.frame();
            std::this_thread::sleep_for(1ms);
        }
        // The result was installed by the last frame of the loop; one more frame lets the page
        // settle on it before a test looks at what was drawn.
        h_.frame();
        return true;
    }

    // Scans a folder to the end through the folder box.
    void scan(const std::string& path) {
        // The assertions here leave only this helper when they fail, not the calling test, which
        // goes on with its next line. A failed scan can therefore show up as several failures, of
        // which the first one tells the cause.
        app_->analysis.scan_text = path;
        start_scan(*app_);
        ASSERT_TRUE(page().scan);
        ASSERT_TRUE(finish_scan());
    }

    // Listings of the given folders fail, as for folders we may not open.
    void refuse(std::vector<std::string> paths) {
        // The lister runs on the scan's threads and holds its own share of the list, so a second
        // call, which puts a new list in place, doesn't change the list of a scan already running.
        // Paths are compared as whole strings and must be spelled as the scan builds them. An
        // empty list makes the folders readable again.
        refused_ = std::make_shared<std::vector<std::string>>(std::move(paths));
        page().adjust_options = [r = refused_](ScanOptions& o) {
            o.lister = [r](const std::string& path) -> Result<platform::FolderListing> {
                for (const auto& p : *r)
                    if (p == path) return fail("Permission denied.");
                return platform::list_folder(path);
            };
        };
    }

    // Listings of `path` wait for the gate.
    void hold(const std::string& path, const std::shared_ptr<Gate>& gate) {
        // Only the listing of `path` itself waits; other folders are listed at once. hold and
        // refuse both set adjust_options, so the later call replaces the earlier one and the two
        // can't be combined. It takes effect for scans started afterwards.
        page().adjust_options = [path, gate](ScanOptions& o) {
            o.lister = [path, gate](const std::string& p) {
                if (p == path) gate->wait();
                return platform::list_folder(p);
            };
        };
    }

    // Needs an installed analysis, since the tree is dereferenced. The expected text comes from
    // the same function the bar uses, so comparisons with it check what is drawn and when, while
    // the wording is checked by the test of a scan from the folder box.
    std::string status_text() {
        // The status line as the bar writes it.
        return totals_line(app_->analysis.current.root_path, app_->analysis.current.tree->size, app_->analysis.current.tree->files, page().current.scan_secs);
    }

    gui::Harness h_;
    std::unique_ptr<App> app_;
    std::unique_ptr<PageFrames> frames_;
    std::shared_ptr<std::vector<std::string>> refused_;
};

// Typed into the Folder to scan box key by key and sent with Enter, a
// folder is read as the Files path box reads it: "~", $NAME and ${NAME}
// filled in, ".." and "." resolved, relative text made absolute, so the
// analysis root is the folder's absolute, normal path.
TEST_F(Page, TheFolderBoxReadsATypedPathAsTheFilesPathBoxDoes) {
    testing::TempFolder dir("quill-sa-typed");
    // 700 and 300 bytes: the total of 1000 checked for each case is reached only when the scan
    // starts at "proj" and takes in "docs" below it. A scan of "docs" alone would give 700.
    write_file(dir.path() / "proj" / "docs" / "a.bin", 700);
    write_file(dir.path() / "proj" / "b.bin", 300);
    ::setenv("QAP", dir.str().c_str(), 1);
    const char* home_was = std::getenv("USERPROFILE");
    // Copied before setenv changes the variable, because the pointer from getenv may no longer be
    // valid after that. The optional tells an unset variable from an empty one, so the end of the
    // test can unset it again instead of leaving an empty text.
    const std::optional<std::string> home_before = home_was ? std::optional<std::string>(home_was) : std::nullopt;
    ::setenv("USERPROFILE", (dir.path() / "proj" / "docs").c_str(), 1);
    std::error_code ec;
    const fs::path cwd_before = fs::current_path(ec);
    // The case without a leading "/", "~" or "$" is resolved against the current folder: from here
    // "proj/docs/.." leads to "proj".
    fs::current_path(dir.path());
    const std::string proj = dir.str() + "/proj";
    // Every spelling leads to the same folder. The home folder is set to proj/docs, so "~/.." is
    // proj, and "~/../docs/./.." goes up to proj, down to docs and up again. The last case adds
    // surrounding quotes, a doubled slash and a "." to be removed.
    const struct {
        std::string typed;
        std::string root;
    } cases[] = {
        {"${QAP}/proj", proj},
        {"$QAP/proj/", proj},
        {"~/..", proj},
        {"~/../docs/./..", proj},
        {"proj/docs/..", proj},
        {"\"" + dir.str() + "//proj/./\"", proj},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        h_.frames(2);
        // The box is found by its text in the log of drawn controls, anew for each case, because
        // the finished scan of the case before may have changed the toolbar's layout.
        const auto controls = h_.draw_log().from(gui::DrawSource::Toolbar);
        const auto box = std::find_if(controls.begin(), controls.end(),
                                      [](const gui::DrawnControl& d) { return d.text == "Folder to scan"; });
        ASSERT_NE(box, controls.end());
        h_.click((box->rect.min_x + box->rect.max_x) / 2, (box->rect.min_y + box->rect.max_y) / 2);
        h_.frames(1);
        // Selects what the case before left in the box, so that the first typed character replaces
        // it instead of being added to it.
        h_.key(gui::Key::A, gui::kCtrl);
        h_.frames(1);
        for (char ch : c.typed) {
            h_.type(std::string(1, ch));
            h_.frames(1);
        }
        h_.key(gui::Key::Enter);
        h_.frames(1);
        ASSERT_TRUE(page().scan) << (app_->ops.status ? app_->ops.status->text : std::string());
        ASSERT_TRUE(finish_scan());
        EXPECT_EQ(app_->analysis.current.root_path, c.root);
        ASSERT_TRUE(app_->analysis.current.tree);
        EXPECT_EQ(app_->analysis.current.tree->size, 1000u);
        // The text after << is evaluated only when the expectation fails, and it fails only when a
        // status is set, so the dereference has something to read.
        EXPECT_FALSE(app_->ops.status && app_->ops.status->error) << app_->ops.status->text;
    }
    // Leaves the temporary folder before `dir` goes out of scope and takes it away; the process
    // would otherwise be left in a folder that no longer exists, and later tests run in the same
    // process.
    fs::current_path(cwd_before, ec);
    if (home_before) ::setenv("USERPROFILE", home_before->c_str(), 1);
    else ::unsetenv("USERPROFILE");
    ::unsetenv("QAP");
}

TEST_F(Page, AScanFromTheFolderBoxBecomesTheAnalysis) {
    testing::TempFolder dir("quill-sa");
    write_file(dir.path() / "a" / "one.bin", 1000);
    write_file(dir.path() / "a" / "two.txt", 500);
    write_file(dir.path() / "three.bin", 2000);
    app_->analysis.scan_text = "  " + dir.str() + "\t";
    start_scan(*app_);
    ASSERT_TRUE(page().scan);
    EXPECT_EQ(page().scan->path, dir.str());  // trimmed for the scan
    EXPECT_EQ(app_->analysis.scan_text, "  " + dir.str() + "\t");  // the box keeps its text
    // From the start, before any frame has run, the live tree has one open folder: the root of
    // this scan.
    EXPECT_EQ(page().live_open.size(), 1u);
    EXPECT_TRUE(page().live_open.contains(page().scan->root.get()));
    ASSERT_TRUE(finish_scan());
    ASSERT_TRUE(app_->analysis.current.tree);
    EXPECT_EQ(app_->analysis.current.root_path, dir.str());
    EXPECT_EQ(app_->analysis.current.tree->files, 3u);
    EXPECT_EQ(app_->analysis.current.tree->size, 3500u);
    ASSERT_FALSE(app_->analysis.current.ext_stats.empty());
    // The "bin" files hold 1000 + 2000 = 3000 bytes against 500 for "txt", so "bin" comes first.
    EXPECT_EQ(app_->analysis.current.ext_stats[0].extension, "bin");
    EXPECT_TRUE(app_->analysis.current.ext_colours.contains("bin"));
    EXPECT_TRUE(app_->analysis.current.scan_settings.has_value());
    EXPECT_GT(page().current.analysed_at, 0u);
    EXPECT_EQ(app_->analysis.current.unreadable_count(), 0u);
    // The expected text depends on the unit: 3500 / 1024 gives 3.4 KB, whereas decimal units would
    // give 3.5. It is set here so that the test doesn't rely on what ran before it.
    set_active_size_units(SizeUnits::Binary);
    const std::string line = status_text();
    const std::string head = dir.str() + ": 3.4 KB in 3 files, scanned in ";
    // The scan's duration follows the head and differs from run to run, so the line is checked in
    // two pieces, before and after that number.
    EXPECT_EQ(line.substr(0, head.size()), head);
    EXPECT_NE(line.find("s. Click a tile to select, double-click to open a folder, right-click to zoom out."),
              std::string::npos);
}

TEST_F(Page, ANewerScanSupersedesARunningOne) {
    testing::TempFolder first("quill-sa"), second("quill-sa");
    write_file(first.path() / "old.bin", 10);
    write_file(second.path() / "new.bin", 20);
    auto gate = std::make_shared<Gate>();
    hold(first.str(), gate);
    app_->analysis.scan_text = first.str();
    start_scan(*app_);
    // Taken now because the next start_scan replaces page().scan; the progress is the only hold
    // the test keeps on the older worker.
    auto older = page().scan->progress;
    // The second scan must start while the first is truly inside its listing. Without this wait
    // the first might not have begun, and its late result would not be put to the test.
    ASSERT_TRUE(testing::wait_until([&] { return gate->waiting.load() != 0; }, 10s)) << "the scan never reached its folder";
    // The new scan must not wait at the gate. The running one keeps the lister it was started with
    // and stays held.
    page().adjust_options = nullptr;
    app_->analysis.scan_text = second.str();
    start_scan(*app_);
    EXPECT_TRUE(older->cancel.load());
    ASSERT_TRUE(finish_scan());
    EXPECT_EQ(app_->analysis.current.root_path, second.str());
    // The address is compared later, not the contents: installing the late result, or even an
    // equal tree, would change it.
    const ScanNode* installed = app_->analysis.current.tree.get();
    // The older worker ends now; its late result has nobody to go to.
    gate->release();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!older->done.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    // Gives poll_scan several chances to pick up the older worker's result if it were still
    // connected to the page.
    h_.frames(3);
    EXPECT_EQ(app_->analysis.current.tree.get(), installed);
    EXPECT_EQ(app_->analysis.current.root_path, second.str());
    EXPECT_FALSE(page().scan);
}

TEST_F(Page, CancelKeepsThePreviousAnalysisSelectionAndFilters) {
    testing::TempFolder dir("quill-sa"), other("quill-sa");
    write_file(dir.path() / "a" / "f.bin", 10);
    write_file(other.path() / "g.bin", 10);
    scan(dir.str());
    auto tree = app_->analysis.current.tree;
    app_->analysis.view.selection = NodePath{0};
    app_->analysis.view.focus = NodePath{0};
    app_->analysis.custom.text = "*.bin";
    // Installing raises this number by one, so finding it unchanged at the end shows that the
    // cancelled scan was not installed at all, not even with an equal result.
    const auto gen = app_->analysis.view_generation;
    auto gate = std::make_shared<Gate>();
    hold(other.str(), gate);
    app_->analysis.scan_text = other.str();
    start_scan(*app_);
    h_.frame();
    // Cancel is set while the listing is still held, so the worker finds it as soon as the gate
    // opens. Releasing first would let this scan of one small file finish normally.
    page().scan->progress->cancel.store(true);
    h_.frame();
    gate->release();
    ASSERT_TRUE(finish_scan());
    // Compares the shared pointers, so the very same tree object must still be installed.
    EXPECT_EQ(app_->analysis.current.tree, tree);
    EXPECT_EQ(app_->analysis.current.root_path, dir.str());
    EXPECT_EQ(app_->analysis.view.selection, NodePath{0});
    EXPECT_EQ(app_->analysis.view.focus, NodePath{0});
    EXPECT_EQ(app_->analysis.custom.text, "*.bin");
    EXPECT_EQ(app_->analysis.view_generation, gen);
}

TEST_F(Page, AReplacedAnalysisIsKeptUpToTwoMillionFiles) {
    // Only the file count matters for this rule, so a single folder node claims the number without
    // holding any children.
    auto tree_of = [](std::uint64_t files) {
        ScanNode n;
        n.is_dir = true;
        n.files = files;
        return std::make_shared<const ScanNode>(std::move(n));
    };
    struct Case {
        std::uint64_t files;
        bool kept;
    };
    // The limit is inclusive: 2,000,000 files are kept and one more is not. In the second round
    // "/second" is still installed from the first, so installing "/first" puts it on the kept
    // list; installing "/second" again takes that entry out, and the list is empty because
    // "/first" is too large.
    for (const Case c : {Case{2'000'000, true}, Case{2'000'001, false}}) {
        page().kept.clear();
        install_analysis(*app_, Analysis{.root_path = "/first", .tree = tree_of(c.files), .scan_secs = 1.0f, .analysed_at = 5});
        install_analysis(*app_, Analysis{.root_path = "/second", .tree = tree_of(1), .scan_secs = 1.0f, .analysed_at = 6});
        ASSERT_EQ(page().kept.size(), c.kept ? 1u : 0u) << c.files;
        if (c.kept) {
            EXPECT_EQ(page().kept[0].root_path, "/first");
            EXPECT_EQ(page().kept[0].tree->files, c.files);
            EXPECT_EQ(page().kept[0].analysed_at, 5u);
        }
    }
    // At most two, newest first; a root scanned again replaces its own.
    page().kept.clear();
    // Each installation moves the one before to the front: "/a" retires "/second", then the list
    // reads /a /second, /b /a and finally /c /b, with "/d" installed.
    for (const char* root : {"/a", "/b", "/c", "/d"}) install_analysis(*app_, Analysis{.root_path = root, .tree = tree_of(1)});
    ASSERT_EQ(page().kept.size(), 2u);
    EXPECT_EQ(page().kept[0].root_path, "/c");
    EXPECT_EQ(page().kept[1].root_path, "/b");
    // "/c" is on the list and becomes current, so its old entry is taken out, "/d" goes to the
    // front and "/b" stays behind it.
    install_analysis(*app_, Analysis{.root_path = "/c", .tree = tree_of(1)});
    ASSERT_EQ(page().kept.size(), 2u);
    EXPECT_EQ(page().kept[0].root_path, "/d");
    EXPECT_EQ(page().kept[1].root_path, "/b");
}

TEST_F(Page, InstallingResetsNavigationAndAddsAGeneration) {
    install_analysis(*app_, Analysis{.root_path = "/x", .tree = std::make_shared<const ScanNode>(synthetic_tree(200))});
    app_->analysis.view.selection = NodePath{1};
    app_->analysis.view.focus = NodePath{0};
    app_->analysis.view.highlight_ext = "bin";
    app_->analysis.view.expanded.insert(NodePath{0});
    const auto gen = app_->analysis.view_generation;
    install_analysis(*app_, Analysis{.root_path = "/y", .tree = std::make_shared<const ScanNode>(synthetic_tree(100))});
    EXPECT_FALSE(app_->analysis.view.selection);
    EXPECT_TRUE(app_->analysis.view.focus.empty());
    EXPECT_FALSE(app_->analysis.view.highlight_ext);
    // The empty path names the root, so the new tree starts with its root open and its folders
    // closed.
    EXPECT_EQ(app_->analysis.view.expanded, std::set<NodePath>{NodePath{}});
    EXPECT_EQ(app_->analysis.view_generation, gen + 1);
}

TEST_F(Page, InstallingStartsEveryViewOfTheOldTreeAfreshAndKeepsTheUsersChoices) {
    auto old_tree = std::make_shared<const ScanNode>(synthetic_tree(200));
    install_analysis(*app_, Analysis{.root_path = "/x", .tree = old_tree});
    AnalysisPage& p = page();
    // The view is filled by hand with positions in the old tree. They are plain child indexes, so
    // after a change of tree they could silently name different entries; that is why the
    // installation must clear them.
    p.view.focus = NodePath{0};
    p.view.selection = NodePath{0, 1};
    p.view.expanded = {NodePath{}, NodePath{0}};
    p.view.tree_rows = std::vector<NodePath>{NodePath{}, NodePath{0}};
    p.view.highlight_ext = "bin";
    // The view holds its own share of the old tree, so a view left behind would go on showing that
    // tree in place of the new one.
    p.view.filtered = FilteredView{.tree = old_tree, .id = 3};
    p.view.side_figures_cached = true;
    p.sort_column = TreeSort::Name;
    p.sort_descending = false;
    p.colour_mode = ColourMode::Age;
    p.side_tab = SideTab::Sizes;
    install_analysis(*app_, Analysis{.root_path = "/y", .tree = std::make_shared<const ScanNode>(synthetic_tree(100))});
    // Nothing shown of the old tree is left to point into the new one.
    EXPECT_TRUE(p.view.focus.empty());
    EXPECT_FALSE(p.view.selection);
    EXPECT_EQ(p.view.expanded, std::set<NodePath>{NodePath{}});
    EXPECT_FALSE(p.view.tree_rows);
    EXPECT_FALSE(p.view.highlight_ext);
    EXPECT_FALSE(p.view.filtered);
    EXPECT_FALSE(p.view.side_figures_cached);
    // With no filtered view, the tree shown must be the installed one itself.
    EXPECT_EQ(p.shown_tree(), p.current.tree.get());
    // The order, colouring and tab the user chose stay.
    EXPECT_EQ(p.sort_column, TreeSort::Name);
    EXPECT_FALSE(p.sort_descending);
    EXPECT_EQ(p.colour_mode, ColourMode::Age);
    EXPECT_EQ(p.side_tab, SideTab::Sizes);
}

TEST_F(Page, AKeptAnalysisComesBackAsTheValueItWas) {
    auto tree = std::make_shared<const ScanNode>(synthetic_tree(300));
    // The colours are not given here. The assertion after the copy shows that the installation
    // fills them in, which makes the later comparison of colours meaningful.
    install_analysis(*app_, Analysis{.root_path = "/first",
                                     .tree = tree,
                                     .ext_stats = extension_stats(*tree),
                                     .scan_settings = app_->settings,
                                     .scan_secs = 2.5f,
                                     .analysed_at = 7,
                                     .unreadable_at = {"/first/locked", "/first/locked"},
                                     .refreshed = {{"/first/a", 9}}});
    const Analysis before = page().current;
    ASSERT_FALSE(before.ext_colours.empty());
    // A new analysis carries none of the old one's places or refreshes.
    install_analysis(*app_, Analysis{.root_path = "/second", .tree = std::make_shared<const ScanNode>(synthetic_tree(50))});
    EXPECT_EQ(page().current.unreadable_count(), 0u);
    EXPECT_TRUE(page().current.refreshed.empty());
    // A path below the root is enough to find the kept analysis: "/first/a" lies inside "/first".
    ASSERT_TRUE(restore_kept_analysis(*app_, "/first/a"));
    const Analysis& back = page().current;
    EXPECT_EQ(back.root_path, before.root_path);
    // The pointer is compared, so the kept tree must come back as the same object and not as a
    // fresh scan or a copy.
    EXPECT_EQ(back.tree, before.tree);
    EXPECT_EQ(back.ext_stats, before.ext_stats);
    EXPECT_EQ(back.scan_settings, before.scan_settings);
    EXPECT_EQ(back.scan_secs, before.scan_secs);
    EXPECT_EQ(back.analysed_at, before.analysed_at);
    EXPECT_EQ(back.unreadable_at, before.unreadable_at);
    // The same path was given twice and counts twice: the figure is the number of entries, not of
    // different paths.
    EXPECT_EQ(back.unreadable_count(), 2u);
    EXPECT_EQ(back.refreshed, before.refreshed);
    EXPECT_EQ(back.ext_colours, before.ext_colours);
    EXPECT_EQ(back.ext_colour_style, before.ext_colour_style);
    // And the one it replaced is kept in its turn.
    ASSERT_EQ(page().kept.size(), 1u);
    EXPECT_EQ(page().kept[0].root_path, "/second");
}

TEST_F(Page, ARefreshInsideTheRootIsGraftedOutsideItIsANewAnalysis) {
    testing::TempFolder dir("quill-sa"), elsewhere("quill-sa");
    write_file(dir.path() / "a" / "b" / "f.bin", 100);
    write_file(dir.path() / "c" / "g.bin", 50);
    write_file(elsewhere.path() / "h.bin", 7);
    scan(dir.str());
    // The selection follows its entry through the re-sort.
    app_->analysis.view.selection = NodePath{1};  // c (50) after a (100)
    ASSERT_EQ(app_->analysis.current.tree->children[1].name, "c");
    write_file(dir.path() / "a" / "b" / "more.bin", 1000);
    const std::string inner = (dir.path() / "a" / "b").string();
    // The folder lies inside the installed root, so its result replaces "b" in place. The sizes
    // add up along the path: b and a become 100 + 1000 = 1100, and the root becomes 1100 + 50 =
    // 1150.
    spawn_scan(*app_, inner, true);
    ASSERT_TRUE(finish_scan());
    EXPECT_EQ(app_->analysis.current.root_path, dir.str());
    EXPECT_EQ(app_->analysis.current.tree->size, 1150u);
    EXPECT_EQ(app_->analysis.current.tree->files, 3u);
    EXPECT_EQ(app_->analysis.current.tree->children[0].name, "a");
    EXPECT_EQ(app_->analysis.current.tree->children[0].size, 1100u);
    EXPECT_EQ(app_->analysis.current.tree->children[0].children[0].name, "b");
    EXPECT_EQ(app_->analysis.view.selection, NodePath{1});
    // The refreshed folder is noted by its own path, not by the root's, so its time can differ
    // from that of the analysis.
    ASSERT_EQ(page().current.refreshed.size(), 1u);
    EXPECT_EQ(page().current.refreshed[0].first, inner);
    // Refreshing a folder that holds the earlier one keeps only its entry.
    spawn_scan(*app_, (dir.path() / "a").string(), true);
    ASSERT_TRUE(finish_scan());
    ASSERT_EQ(page().current.refreshed.size(), 1u);
    EXPECT_EQ(page().current.refreshed[0].first, (dir.path() / "a").string());
    // Grafting changes the installed analysis and retires none, so the two refreshes have put
    // nothing on the kept list.
    EXPECT_TRUE(page().kept.empty());
    // A folder outside the root becomes an analysis of its own.
    spawn_scan(*app_, elsewhere.str(), true);
    ASSERT_TRUE(finish_scan());
    EXPECT_EQ(app_->analysis.current.root_path, elsewhere.str());
    EXPECT_EQ(app_->analysis.current.tree->files, 1u);
    ASSERT_EQ(page().kept.size(), 1u);
    EXPECT_EQ(page().kept[0].root_path, dir.str());
}

TEST_F(Page, AGraftDropsWhatWasDrawnOfTheOldTree) {
    testing::TempFolder dir("quill-sa");
    write_file(dir.path() / "a" / "b" / "f.bin", 100);
    write_file(dir.path() / "c" / "g.bin", 50);
    scan(dir.str());
    app_->analysis.treemap.sunburst = true;
    h_.frames(2);
    ASSERT_TRUE(app_->analysis.sunburst.cache.centre);
    EXPECT_EQ(app_->analysis.sunburst.cache.segments.size(), 5u);  // a, b, f.bin, c, g.bin
    // Set by hand so that the test needs no navigation. The second entry points into "a" by its
    // index, which a graft may make stale.
    app_->analysis.map_view.history = {MapHistoryEntry{}, MapHistoryEntry{NodePath{0}, NormRect{}}};
    // c now holds three files.
    ScanNode c;
    // A hand-made subtree needs its totals summed by hand: three files of 20 bytes give c a size
    // of 60 and a count of 3. graft_subtree gets it as a finished scan would deliver it.
    c.name = "c";
    c.is_dir = true;
    for (const char* name : {"g.bin", "h.bin", "i.bin"}) {
        ScanNode f;
        f.name = name;
        f.size = 20;
        f.files = 1;
        c.children.push_back(std::move(f));
        c.size += 20;
        ++c.files;
    }
    graft_subtree(*app_, (dir.path() / "c").string(), std::move(c));
    EXPECT_FALSE(app_->analysis.sunburst.cache.centre);
    EXPECT_TRUE(app_->analysis.map_view.history.empty());
    h_.frames(2);
    // The new rings are a, b, f.bin, c and the three files of c. Five here would mean that the old
    // cache was still being drawn.
    EXPECT_EQ(app_->analysis.sunburst.cache.segments.size(), 7u);
}

TEST_F(Page, ARefreshKeepsTheWholeAnalysisUnreadableCount) {
    testing::TempFolder dir("quill-sa");
    // Four folders with one file each, of which three are refused. "a/ok" can be read and sits
    // beside "a/x", so a refresh of "a" has something to list either way.
    for (const char* p : {"a/x/f", "a/ok/f", "b/y/f", "b/z/f"}) write_file(dir.path() / p, 10);
    const std::string ax = (dir.path() / "a" / "x").string();
    const std::string by = (dir.path() / "b" / "y").string();
    const std::string bz = (dir.path() / "b" / "z").string();
    refuse({ax, by, bz});
    scan(dir.str());
    EXPECT_EQ(app_->analysis.current.unreadable_count(), 3u);
    EXPECT_EQ(unreadable_warning(app_->analysis.current.unreadable_count()), "3 items couldn't be read.");
    // a/x can be read now: only its share goes.
    refuse({by, bz});
    spawn_scan(*app_, (dir.path() / "a").string(), true);
    ASSERT_TRUE(finish_scan());
    EXPECT_EQ(app_->analysis.current.root_path, dir.str());
    // The refresh of "a" met no unreadable folder. The total must still be 2, the places below "b"
    // from the first scan, and not the 0 of the last one.
    EXPECT_EQ(app_->analysis.current.unreadable_count(), 2u);
    // b is refreshed and one of its folders still can't be read.
    refuse({bz});
    spawn_scan(*app_, (dir.path() / "b").string(), true);
    ASSERT_TRUE(finish_scan());
    // Of b/y and b/z only the second is refused now, so b's old share of 2 is replaced by 1
    // instead of being added to.
    EXPECT_EQ(app_->analysis.current.unreadable_count(), 1u);
    EXPECT_EQ(unreadable_warning(app_->analysis.current.unreadable_count()), "1 item couldn't be read.");
}

// A folder the scan couldn't list is no empty folder: its hover (the map's
// and the list's) says so with the system's reason, and the status bar's
// hover names it; a refresh that reads it takes the mark away.
TEST_F(Page, AnUnreadableFolderIsMarkedWithItsReason) {
    testing::TempFolder dir("quill-sa");
    write_file(dir.path() / "locked" / "f", 10);
    write_file(dir.path() / "open" / "f", 10);
    const std::string locked = (dir.path() / "locked").string();
    refuse({locked});
    scan(dir.str());
    const auto at = tree_path_of(*app_, locked);
    const auto open = tree_path_of(*app_, (dir.path() / "open").string());
    // Both lookups are checked before they are dereferenced below; a refused folder must still
    // have a node of its own in the tree.
    ASSERT_TRUE(at && open);
    EXPECT_NE(node_tooltip(*app_, *at).find("\u26A0 Couldn't be read: Permission denied."), std::string::npos)
        << node_tooltip(*app_, *at);
    // The readable neighbour is the counter-check: a mark that was set for the whole scan would
    // show up here.
    EXPECT_EQ(node_tooltip(*app_, *open).find("Couldn't be read"), std::string::npos);
    EXPECT_EQ(unreadable_places_text(page().current, 10), path_display(locked) + ": Permission denied.");
    refuse({});
    // Refreshes just the locked folder. Both the tooltip and the list of places must lose their
    // note, so the graft has to clear the record of the folder it replaces.
    spawn_scan(*app_, locked, true);
    ASSERT_TRUE(finish_scan());
    EXPECT_EQ(node_tooltip(*app_, *tree_path_of(*app_, locked)).find("Couldn't be read"), std::string::npos);
    EXPECT_EQ(unreadable_places_text(page().current, 10), "");
}

// A warning on the status bar lasts until the next scan: the folder that
// didn't exist, a refused file change, the side panel's note.
TEST_F(Page, ANewScanClearsTheWarningsOfTheOneBefore) {
    testing::TempFolder dir("quill-sa");
    write_file(dir.path() / "a.bin", 10);
    app_->analysis.scan_text = (dir.path() / "missing").string();
    start_scan(*app_);
    ASSERT_TRUE(app_->ops.status);
    EXPECT_EQ(app_->ops.status->text, path_display((dir.path() / "missing").string()) + " doesn't exist");
    scan(dir.str());
    EXPECT_FALSE(app_->ops.status);
    // The second member tells the kinds apart: true marks an error, which the next scan removes,
    // and false a finished change, whose line must outlast the scan below.
    app_->ops.status = StatusMessage{"Couldn't move it to the Trash: Permission denied", true};
    page().side.status_message = std::pair{std::string("Added *.bin to the exclusion filter. Rescan to apply it."), false};
    scan(dir.str());
    EXPECT_FALSE(app_->ops.status);
    // The side panel's note goes although its flag is false; the rule that spares finished changes
    // holds for the status line alone.
    EXPECT_FALSE(page().side.status_message);
    // A finished change's line, with its Undo, stays.
    app_->ops.status = StatusMessage{"Moved a.txt to the Trash", false};
    scan(dir.str());
    ASSERT_TRUE(app_->ops.status);
    EXPECT_EQ(app_->ops.status->text, "Moved a.txt to the Trash");
}

TEST_F(Page, AnEmptyFolderBoxKeepsTheAnalysis) {
    testing::TempFolder dir("quill-sa");
    write_file(dir.path() / "f.bin", 10);
    scan(dir.str());
    auto tree = app_->analysis.current.tree;
    // The last text is an ideographic space (U+3000) and a tab, so white space outside ASCII
    // counts as blank as well.
    for (const char* text : {"", "   ", "\u3000\t"}) {
        app_->analysis.scan_text = text;
        start_scan(*app_);
        EXPECT_FALSE(page().scan) << '"' << text << '"';
        EXPECT_EQ(app_->analysis.current.tree, tree);
    }
    // Enter in the empty box, through the toolbar.
    app_->analysis.scan_text.clear();
    const Rect bar = frames_->toolbar;
    bool focused = false;
    // Clicks along the middle of the toolbar in steps of 40 points until Dear ImGui reports that a
    // text field wants the keyboard. This finds the box without relying on its exact place; the
    // loop ends at the first hit, so no button to its right is pressed.
    for (float x = 300; x < 900 && !focused; x += 40) {
        h_.click(x, (bar.min_y + bar.max_y) / 2);
        h_.frame();
        focused = ImGui::GetIO().WantTextInput;
    }
    ASSERT_TRUE(focused);
    h_.key(gui::Key::Enter);
    h_.frames(2);
    EXPECT_FALSE(page().scan);
    EXPECT_EQ(app_->analysis.current.tree, tree);
}

TEST_F(Page, APickedFolderWithANameThatIsNotUtf8KeepsItsBytes) {
    testing::TempFolder dir("quill-sa");
    // Neither byte can stand here in UTF-8: 0xE9 announces a longer sequence but is followed by
    // "-", and 0xFF never occurs. The box shows U+FFFD for each, a name that doesn't exist on the
    // disk.
    const std::string odd = dir.str() + "/caf\xE9-\xFF";
    write_file(fs::path(odd) / "inside.bin", 42);
    use_picked_folder(*app_, odd);
    EXPECT_EQ(app_->analysis.scan_text, dir.str() + "/caf\uFFFD-\uFFFD");
    ASSERT_TRUE(page().scan);
    // The scan must use the picked bytes. Reading the path back from the box would look for a
    // folder with the replacement characters in its name.
    EXPECT_EQ(page().scan->path, odd);
    ASSERT_TRUE(finish_scan());
    EXPECT_EQ(app_->analysis.current.root_path, odd);
    EXPECT_EQ(app_->analysis.current.tree->files, 1u);
    EXPECT_EQ(app_->analysis.current.unreadable_count(), 0u);
    // Scan again from the box: the bytes still go with the text shown.
    start_scan(*app_);
    ASSERT_TRUE(page().scan);
    EXPECT_EQ(page().scan->path, odd);
    ASSERT_TRUE(finish_scan());
    // Once the box is edited the picked bytes no longer apply.
    app_->analysis.scan_text = dir.str();
    // The box text now differs from what was shown for the picked folder, so the text decides.
    // Were the bytes still used, editing the box would have no effect.
    start_scan(*app_);
    ASSERT_TRUE(page().scan);
    EXPECT_EQ(page().scan->path, dir.str());
    ASSERT_TRUE(finish_scan());
}

// A stand-in chooser on PATH that answers as the script says.
class Chooser : public Page {
protected:
    // Puts a script named like the real chooser into a private folder and that folder in front of
    // PATH, so it is found first while the shell and its tools stay reachable. The old PATH is
    // copied beforehand for TearDown.
    void install(const std::string& body) {
        const fs::path script = bin_.path() / "zenity";
        std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
        // A new file has no execute permission, and a search along PATH passes over what can't be
        // run.
        fs::permissions(script, fs::perms::owner_all);
        saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (bin_.str() + ":" + saved_path_).c_str(), 1);
    }
    // Writes saved_path_ back without checking it. A test of this class must therefore fill it,
    // through install or by hand, or PATH would be left empty for the tests that follow.
    void TearDown() override {
        ::setenv("PATH", saved_path_.c_str(), 1);
        Page::TearDown();
    }
    bool finish_chooser() {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // The answer is collected by poll_folder_chooser inside a frame, so the loop has to keep
        // drawing for the job to end.
        while (page().browse_job) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            h_.frame();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    testing::TempFolder bin_{"quill-sa-bin"};
    std::string saved_path_;
};

TEST_F(Chooser, AChosenFolderIsScannedWithTheArgumentsAsGiven) {
    testing::TempFolder dir("quill-sa");
    write_file(dir.path() / "f.bin", 5);
    const fs::path args = bin_.path() / "args";
    // Each argument on its own line; then the answer.
    install("for a in \"$@\"; do echo \"$a\"; done > '" + args.string() + "'\nprintf '%s\\n' '" + dir.str() + "'");
    ASSERT_TRUE(platform::folder_dialog_available());
    // A quote, a space and "$(...)" would be changed or carried out if the text passed through a
    // shell. They must reach the script as part of one argument.
    app_->analysis.scan_text = " /tmp/it's $(here) ";
    browse_for_folder(*app_);
    ASSERT_TRUE(finish_chooser());
    ASSERT_TRUE(page().scan);
    EXPECT_EQ(page().scan->path, dir.str());
    // The chosen folder takes the place of the odd text in the box as well as starting the scan.
    EXPECT_EQ(app_->analysis.scan_text, dir.str());
    ASSERT_TRUE(finish_scan());
    EXPECT_EQ(app_->analysis.current.root_path, dir.str());
    std::ifstream in(args);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // The blanks around the box's text are gone and a "/" is added, which makes the chooser open
    // inside that folder instead of selecting it in its parent.
    EXPECT_EQ(lines, (std::vector<std::string>{"--file-selection", "--directory", "--title=Folder to scan",
                                                "--filename=/tmp/it's $(here)/"}));
}

TEST_F(Chooser, CancellingChangesNothing) {
    // The script answers with a failing exit status and no output, as the chooser does when it is
    // closed without a choice. This must not be reported as an error.
    install("exit 1");
    app_->analysis.scan_text = "/somewhere";
    browse_for_folder(*app_);
    ASSERT_TRUE(finish_chooser());
    EXPECT_FALSE(page().scan);
    EXPECT_EQ(app_->analysis.scan_text, "/somewhere");
    EXPECT_FALSE(page().browse_error);
}

TEST_F(Chooser, WithoutAChooserOnlyTheFolderBoxIsThere) {
    // install isn't called here, so the path is saved by hand for TearDown. PATH then names only
    // the still empty folder, which hides a chooser that the machine may have.
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", bin_.str().c_str(), 1);
    EXPECT_FALSE(platform::folder_dialog_available());
    EXPECT_FALSE(platform::choose_folder("", "t").has_value());
    // The page looks the chooser up once; earlier frames may have found one.
    page().chooser_available.reset();
    h_.frame();
    EXPECT_EQ(page().chooser_available, std::optional<bool>(false));
}

TEST_F(Page, TheStartPageTextsReadOnItsBackgroundInBothThemes) {
    // Drops the listing that the page may have started by itself; its result would otherwise
    // replace the drives set on the next line.
    page().drive_job.reset();
    page().drives = {Drive{"/mnt/data", "Data", 1000, 400, false}};
    for (Theme theme : {Theme::Dark, Theme::Light}) {
        apply_theme(h_.context(), theme);
        h_.frames(2);
        // The functions of Dear ImGui below work on the current context, which must be the
        // harness's before its windows and colours are read.
        ImGui::SetCurrentContext(h_.context());
        ImGuiWindow* w = ImGui::FindWindowByName("##panel-drives");
        ASSERT_TRUE(w && w->Active);
        const Rgba back = testing::rgba_of(ImGui::GetColorU32(ImGuiCol_WindowBg));
        // Reads the colours of the characters actually drawn in the top 40 points of the window.
        // The check for an empty result keeps the loop below from passing because nothing was
        // found.
        const auto colours = testing::glyph_colours(*w, Rect{w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + 40});
        EXPECT_FALSE(colours.empty());
        for (const Rgba c : colours)
            EXPECT_GE(testing::contrast(c, back), 4.5) << (theme == Theme::Light ? "light" : "dark") << " rgb "
                                                       << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

TEST_F(Page, TheStartPageListsTheDrivesAndScanOnARowScansIt) {
    testing::TempFolder dir("quill-sa");
    write_file(dir.path() / "f.bin", 5);
    page().drive_job.reset();
    // The folder to scan is deliberately the second row, so a button that scanned the first drive
    // whatever its row would be noticed.
    page().drives = {Drive{"/mnt/none", "", 100, 50, false}, Drive{dir.str(), "Data", 1000, 400, false}};
    h_.frames(2);
    const auto b = drawn_item(h_, "drives", "drives", 1, "Scan");  // the grid's second row's button
    ASSERT_TRUE(b);
    h_.click((b->min_x + b->max_x) / 2, (b->min_y + b->max_y) / 2);
    ASSERT_TRUE(page().scan);
    EXPECT_EQ(page().scan->path, dir.str());
    EXPECT_EQ(app_->analysis.scan_text, dir.str());
    // The drive is a root in the list: the scan gets its used space.
    h_.frame();
    // One small file is scanned so quickly that the scan may have ended in the frame above; the
    // estimate can be checked only while it runs.
    if (page().scan) {
        // The used space is the size less the free space: 1000 - 400 = 600.
        EXPECT_EQ(page().scan->drive_estimate, std::optional<std::uint64_t>(600));
    }
    ASSERT_TRUE(finish_scan());
    EXPECT_EQ(app_->analysis.current.root_path, dir.str());
}

TEST_F(Page, TheRealDriveListArrivesAndHoldsNoPseudoFileSystems) {
    // Asks for the drives of the machine that runs the test. What comes back differs from one to
    // the next, so the test checks only which mounts must be absent.
    refresh_drives(*app_);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (page().drive_job && std::chrono::steady_clock::now() < deadline) {
        h_.frame();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(page().drive_job);
    for (const Drive& d : page().drives) {
        EXPECT_FALSE(d.root.starts_with("/proc")) << d.root;
        EXPECT_FALSE(d.root.starts_with("/sys")) << d.root;
        EXPECT_FALSE(d.root.starts_with("/snap/")) << d.root;
    }
}

TEST(DriveRows, NamesAndUsedShares) {
    struct Case {
        Drive drive;
        std::string name;
        float used;
    };
    // The numbers are the size and the free space, so 1000 with 250 free is 0.75 used. More free
    // than there is in all (100 and 200) gives 0 instead of a wrapped unsigned difference, and a
    // size of 0 gives 0 instead of a division by zero.
    const Case cases[] = {
        {{"/", "", 1000, 250, false}, "/", 0.75f},
        {{"/data", "Big", 1000, 1000, false}, "/data  (Big)", 0.0f},
        {{"/net", "Share", 100, 0, true}, "/net  (Share)  [network]", 1.0f},
        {{"/odd", "", 100, 200, false}, "/odd", 0.0f},
        {{"/zero", "", 0, 0, false}, "/zero", 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(drive_name(c.drive), c.name);
        EXPECT_FLOAT_EQ(used_fraction(c.drive), c.used) << c.name;
    }
}

TEST(StatusTexts, UnreadableWarningsAndScanSettings) {
    EXPECT_EQ(unreadable_warning(0), "");
    EXPECT_EQ(unreadable_warning(1), "1 item couldn't be read.");
    EXPECT_EQ(unreadable_warning(1234), "1,234 items couldn't be read.");
    Settings a;
    Settings b = a;
    // The thread count changes how a scan runs and not what it finds, so it doesn't make an
    // analysis outdated.
    b.threads = 8;
    EXPECT_FALSE(scan_settings_differ(a, b));
    b = a;
    // A single added space counts as a difference: the filter texts are compared as they stand,
    // without trimming.
    b.exclude_files = a.exclude_files + " ";
    EXPECT_TRUE(scan_settings_differ(a, b));
    b = a;
    b.exclude_folders = "/tmp";
    EXPECT_TRUE(scan_settings_differ(a, b));
    b = a;
    b.skip_hidden = !a.skip_hidden;
    EXPECT_TRUE(scan_settings_differ(a, b));
}

TEST(Paths, InsideComparesWholeComponents) {
    struct Case {
        const char* path;
        const char* root;
        bool inside;
    };
    // "/ab" begins with the letters of "/a" but is a different folder, which a plain prefix test
    // would miss. A folder counts as inside itself, a "/" at the end of either path changes
    // nothing, "/" holds every absolute path, and an empty root holds nothing.
    for (const Case c : {Case{"/a/b", "/a", true}, Case{"/a", "/a", true}, Case{"/a/", "/a", true},
                         Case{"/ab", "/a", false}, Case{"/a/b/c", "/a/b/", true}, Case{"/x", "/", true},
                         Case{"/a", "/a/b", false}, Case{"/a", "", false}})
        EXPECT_EQ(path_inside(c.path, c.root), c.inside) << c.path << " in " << c.root;
}

TEST(Progress, FiguresOfTheProgressDisplay) {
    set_active_size_units(SizeUnits::Binary);
    // The arguments are files, folders, bytes, unreadable items, whether the listing is over, the
    // drive's used bytes if known, and the elapsed time. Without a known total the bar is animated
    // and the fraction is negative, meaning that there is no share to show.
    auto f = progress_figures(0, 0, 0, 0, false, std::nullopt, 0ns);
    EXPECT_EQ(f.counters, "0 files \u00B7 0 folders \u00B7 0 B \u00B7 0 files/s \u00B7 0:00");
    EXPECT_TRUE(f.animated);
    EXPECT_LT(f.fraction, 0);
    EXPECT_EQ(f.bar_text, "0 B");
    // In the first half second the rate stays 0.
    f = progress_figures(5000, 10, 2048, 0, false, std::nullopt, 400ms);
    EXPECT_NE(f.counters.find("0 files/s"), std::string::npos);
    // 5000 files in 2 seconds give 2500 a second. The rate is written without a thousands
    // separator, unlike the counts, and the unreadable items appear only when there are some.
    f = progress_figures(5000, 10, 2048, 1234, false, std::nullopt, 2s);
    EXPECT_EQ(f.counters, "5,000 files \u00B7 10 folders \u00B7 2.0 KB \u00B7 2500 files/s \u00B7 0:02 \u00B7 1,234 unreadable");
    // Minutes run on past the hour: 75 minutes and 3 seconds read "75:03".
    f = progress_figures(1, 1, 1, 0, false, std::nullopt, 75min + 3s);
    EXPECT_NE(f.counters.find("75:03"), std::string::npos);
    // A whole drive: never past 99 %.
    f = progress_figures(1, 1, 3000, 0, false, 1000, 1s);
    EXPECT_FLOAT_EQ(f.fraction, 0.99f);
    EXPECT_FALSE(f.animated);
    EXPECT_EQ(f.bar_text, "about 99%  (2.9 KB of 1000 B)");
    f = progress_figures(1, 1, 1, 0, true, 1000, 1s);
    EXPECT_EQ(f.bar_text, "Sorting and building the map\u2026");
    EXPECT_FLOAT_EQ(f.fraction, 1.0f);
}

TEST(TreeRows, ColumnsAndDimmedTint) {
    Settings s;
    auto cols = column_title(s, 1000);
    ASSERT_EQ(cols.size(), 5u);
    EXPECT_EQ(cols[0].title, "Name");
    // The four other columns take 80 + 120 + 80 + 130 = 410 points, which leaves 590 of the 1000
    // to the name.
    EXPECT_FLOAT_EQ(cols[0].width, 1000 - 80 - 120 - 80 - 130);
    s.col_percent = s.col_files = s.col_modified = false;
    cols = column_title(s, 100);
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[1].title, "Size");
    // At 100 points nothing would be left beside the size column; the name column keeps at least
    // 160 and the row grows wider than the room given.
    EXPECT_FLOAT_EQ(cols[0].width, 160);
    // Each colour channel falls from 255 to 66 while the alpha value stays, so a dimmed row is
    // darker and not see-through.
    EXPECT_EQ(dimmed_tint(Rgba{255, 255, 255, 255}), (Rgba{66, 66, 66, 255}));
}

TEST(LiveFiles, TheLargestTwoHundred) {
    // The multiplier 7919 shares no factor with 200, 201 or 1000, so the remainders run through 0
    // to n - 1 once each in scattered order. The three sizes cover a list that just fits, one that
    // is a single file too long, and one that is far too long.
    for (std::size_t n : {200u, 201u, 1000u}) {
        std::vector<ScanNode> files;
        for (std::size_t i = 0; i < n; ++i)
            files.push_back(leaf_node(LiveFile{"f" + std::to_string(i), (i * 7919) % n + 1, 0}));
        auto rows = largest_live_files(files);
        ASSERT_EQ(rows.size(), 200u);
        std::uint64_t smallest = UINT64_MAX;
        for (const auto& r : rows) smallest = std::min(smallest, r.size);
        // Of the sizes 1 to 1000 the largest 200 are 801 to 1000, so the smallest kept is 1000 -
        // 199 = 801.
        EXPECT_EQ(smallest, n - 199) << n;  // sizes are 1..n, each once
    }
}

TEST_F(Page, LiveTreeRowsListFoldersFirstThenFilesAndASummary) {
    auto root = std::make_shared<LiveNode>("root");
    auto small = std::make_shared<LiveNode>("small");
    auto big = std::make_shared<LiveNode>("big");
    small->size = 10;
    big->size = 1000;
    root->subfolders = {small, big};
    for (int i = 0; i < 201; ++i) root->own_files.push_back(leaf_node(LiveFile{"f" + std::to_string(i), std::uint64_t(i + 1), 0}));
    // The two folders hold 1010 bytes, and the files 1 + 2 + ... + 201 = 201 * 101 = 20,301, which
    // makes 21,311.
    root->size = 1010 + 201 * 101;
    // Only the root is open, so "small" and "big" take one row each and show nothing below them.
    page().live_open = {{root.get(), root}};
    std::vector<LiveRow> rows;
    live_tree_rows(*app_, root, 0, root->size, false, rows);
    // The root, its two folders, the 200 largest files and one summary line: 204 rows. The files
    // take the indexes 3 to 202.
    ASSERT_EQ(rows.size(), 1u + 2u + 200u + 1u);
    EXPECT_EQ(rows[1].folder, big);
    EXPECT_EQ(rows[2].folder, small);
    EXPECT_EQ(rows[3].kind, LiveRow::Kind::File);
    EXPECT_EQ(rows[3].file.size, 201u);  // largest first
    EXPECT_EQ(rows[202].file.size, 2u);  // the smallest one is left out
    EXPECT_EQ(rows.back().kind, LiveRow::Kind::More);
    EXPECT_EQ(rows.back().hidden, 1u);
    // While the pointer rests on the list the order holds; new folders come last.
    small->size = 5000;
    auto fresh = std::make_shared<LiveNode>("fresh");
    fresh->size = 1'000'000;
    root->subfolders.push_back(fresh);
    rows.clear();
    live_tree_rows(*app_, root, 0, root->size, true, rows);
    EXPECT_EQ(rows[1].folder, big);
    EXPECT_EQ(rows[2].folder, small);
    EXPECT_EQ(rows[3].folder, fresh);
    rows.clear();
    // Once the pointer has left, the rows are sorted by size again: 1,000,000, 5000 and 1000.
    live_tree_rows(*app_, root, 0, root->size, false, rows);
    EXPECT_EQ(rows[1].folder, fresh);
    EXPECT_EQ(rows[2].folder, small);
    EXPECT_EQ(rows[3].folder, big);
    // A folder with exactly 200 files has no summary line.
    root->own_files.resize(200);
    rows.clear();
    live_tree_rows(*app_, root, 0, root->size, false, rows);
    EXPECT_NE(rows.back().kind, LiveRow::Kind::More);
}

TEST_F(Page, TheSidePanelTabsSwitchAndTheirHelpFollows) {
    install_analysis(*app_, Analysis{.root_path = "/x", .tree = std::make_shared<const ScanNode>(synthetic_tree(50))});
    h_.frames(2);
    // Matches only the beginning, since the page name of this region goes on with a "#" and a
    // section.
    auto side = std::find_if(app_->help_regions.begin(), app_->help_regions.end(),
                             [](const HelpRegion& r) { return r.page.starts_with("disk-usage/file-types.md"); });
    ASSERT_NE(side, app_->help_regions.end());
    // Set directly, without a click on the strip. The regions are rebuilt in the next frame, which
    // must then name the page of the new tab.
    app_->analysis.side_tab = SideTab::Duplicates;
    h_.frame();
    EXPECT_TRUE(std::any_of(app_->help_regions.begin(), app_->help_regions.end(),
                            [](const HelpRegion& r) { return r.page == "analysis/duplicates.md"; }));
}

float centre_x(const Rect& r) { return (r.min_x + r.max_x) / 2; }

// Where the last frame drew the part of the window with this help page.
Rect region_of(const App& app, std::string_view page) {
    // The page must match in full, with its "#" part where it has one. A missing region is
    // recorded as a failure and an empty rectangle is returned, so the calling test runs on and
    // may report further failures that follow from this one.
    for (const HelpRegion& r : app.help_regions)
        if (r.page == page) return r.rect;
    ADD_FAILURE() << "no region for " << page;
    return {};
}
float centre_y(const Rect& r) { return (r.min_y + r.max_y) / 2; }

// Runs frames until `done` holds (or three seconds pass).
template <class F>
bool frames_until(gui::Harness& h, F done) {
    return testing::frames_until([&h] { h.frame(); }, done, 3s);
}

TEST_F(Page, TheStyleChoiceSwitchesTheMapPanelToTheSunburstAndBack) {
    install_analysis(*app_, Analysis{.root_path = "/x", .tree = std::make_shared<const ScanNode>(synthetic_tree(2000))});
    h_.frames(2);
    // The treemap draws: the map view lays out its layer, the sunburst has
    // built nothing.
    EXPECT_FALSE(app_->analysis.treemap.sunburst);
    EXPECT_TRUE(app_->analysis.map_view.layer);
    EXPECT_FALSE(app_->analysis.sunburst.cache.centre);
    const auto sunburst = drawn_item(h_, "filters", "dock-map-style", std::string(kViewSunburstLabel));
    ASSERT_TRUE(sunburst);
    ASSERT_GT(sunburst->max_x, sunburst->min_x);
    h_.click(centre_x(*sunburst), centre_y(*sunburst));
    h_.frame();
    EXPECT_TRUE(app_->analysis.treemap.sunburst);
    ASSERT_TRUE(app_->analysis.sunburst.cache.centre);
    // The rings are built around the folder the map view was resting on, so switching the style
    // doesn't move the user elsewhere in the tree.
    EXPECT_EQ(*app_->analysis.sunburst.cache.centre, app_->analysis.view.focus);
    EXPECT_FALSE(app_->analysis.sunburst.cache.segments.empty());
    // The pointer over the centre disc: the shared hover slot names the folder.
    const Rect map = region_of(*app_, "views/sunburst.md");
    h_.move_mouse(centre_x(map), centre_y(map));
    h_.frames(2);
    ASSERT_TRUE(app_->analysis.treemap.hover_text);
    EXPECT_NE(app_->analysis.treemap.hover_text->find("click to go up a level"), std::string::npos) << *app_->analysis.treemap.hover_text;
    // Back to the treemap: the sunburst is no longer drawn, the map view is.
    const auto treemap = drawn_item(h_, "filters", "dock-map-style", std::string(kViewTreemapLabel));
    ASSERT_TRUE(treemap);
    h_.click(centre_x(*treemap), centre_y(*treemap));
    EXPECT_FALSE(app_->analysis.treemap.sunburst);
    // Emptied by hand because the switch back need not clear it. If the sunburst were still being
    // drawn it would fill the cache again in the next frames, and the check below would fail.
    app_->analysis.sunburst.cache.drop();
    // The map view counts the frames it draws, so a higher number afterwards shows that it has
    // really taken over again.
    const auto frames_before = app_->analysis.map_view.frame_count;
    h_.frames(2);
    EXPECT_FALSE(app_->analysis.sunburst.cache.centre);
    EXPECT_GT(app_->analysis.map_view.frame_count, frames_before);
}

TEST_F(Page, TheToolbarsBackAndForwardMoveTheApplicationsMapView) {
    auto tree = std::make_shared<const ScanNode>(synthetic_tree(2000));
    install_analysis(*app_, Analysis{.root_path = "/x", .tree = tree});
    h_.frames(2);
    ASSERT_TRUE(app_->analysis.map_view.layer);
    // Works the states out anew at each call; a stored result would not follow the navigation
    // below.
    auto states = [&] { return map_toolbar_states(true, map_nav_model(*app_)); };
    EXPECT_FALSE(states()[static_cast<std::size_t>(ToolbarButton::Back)]);
    // Open the largest folder on the map.
    const auto folder = std::find_if(tree->children.begin(), tree->children.end(), [](const ScanNode& c) {
        return c.is_dir && !c.children.empty();
    });
    ASSERT_NE(folder, tree->children.end());
    // A path is the list of child indexes from the root down, so the position among the root's
    // children is the whole path of this folder.
    const NodePath inside{static_cast<std::uint32_t>(folder - tree->children.begin())};
    // As a double click does: the map rests at the root first (a history
    // entry), then opens the folder and rests there.
    ASSERT_TRUE(frames_until(h_, [&] { return !app_->analysis.map_view.history.empty(); }));
    app_->analysis.view.focus = inside;
    // Waits for the layer to reach the folder and for the animation to end. A history entry is
    // made when the map comes to rest, so Back is not yet available while it is still moving.
    ASSERT_TRUE(frames_until(h_, [&] {
        return app_->analysis.map_view.layer && app_->analysis.map_view.layer->path == inside && !app_->analysis.map_view.anim &&
               states()[static_cast<std::size_t>(ToolbarButton::Back)];
    }));
    // Back, through the scan bar's button.
    const auto back = drawn_item(h_, "toolbar", "map-toolbar", gui::label(kBackLabel));
    ASSERT_TRUE(back);
    h_.click(centre_x(*back), centre_y(*back));
    EXPECT_TRUE(frames_until(h_, [&] {
        return app_->analysis.view.focus.empty() && !app_->analysis.map_view.anim && states()[static_cast<std::size_t>(ToolbarButton::Forward)];
    }));
    EXPECT_EQ(app_->analysis.map_view.history_index, 0u);
    // Forward returns to the folder.
    const auto forward = drawn_item(h_, "toolbar", "map-toolbar", gui::label(kForwardLabel));
    ASSERT_TRUE(forward);
    h_.click(centre_x(*forward), centre_y(*forward));
    EXPECT_TRUE(frames_until(h_, [&] { return app_->analysis.view.focus == inside && !app_->analysis.map_view.anim; }));
    // While a scan runs the whole group is off.
    testing::TempFolder dir("quill-sa");
    write_file(dir.path() / "f.bin", 10);
    // The gate keeps the scan running for as long as the toolbar is tested; without it this scan
    // of one file could end before the click.
    auto gate = std::make_shared<Gate>();
    hold(dir.str(), gate);
    app_->analysis.scan_text = dir.str();
    start_scan(*app_);
    h_.frame();
    ASSERT_TRUE(page().scan);
    const std::size_t index = app_->analysis.map_view.history_index;
    // There must be an entry to go back to, or an unchanged index after the click would prove
    // nothing.
    ASSERT_GT(index, 0u);
    h_.click(centre_x(*back), centre_y(*back));
    EXPECT_EQ(app_->analysis.map_view.history_index, index);
    EXPECT_EQ(app_->analysis.view.focus, inside);
    gate->release();
    EXPECT_TRUE(finish_scan());
}

TEST_F(Page, InANarrowWindowTheMapButtonsEndBeforeSettings) {
    // Narrower than the whole row of controls needs, so the toolbar has to leave something out.
    h_.resize(900, 820);
    install_analysis(*app_, Analysis{.root_path = "/x", .tree = std::make_shared<const ScanNode>(synthetic_tree(200))});
    h_.frames(2);
    const Rect bar = frames_->toolbar;
    // The whole group does not fit: its widest button is left out whole and
    // the last one drawn ends before Help.
    EXPECT_FALSE(drawn_item(h_, "toolbar", "map-toolbar", gui::label(kZoomSelectionLabel)));
    const auto whole = drawn_item(h_, "toolbar", "map-toolbar", gui::label(kWholeMapLabel));
    const auto help = drawn_item(h_, "toolbar", gui::label("\u2753 Help"));
    ASSERT_TRUE(whole && help);
    EXPECT_LT(whole->max_x, help->min_x);
    // Clicks 30 points in from the right end of the bar. That Settings opens shows that the map
    // buttons neither cover it nor push it out of the window.
    h_.click(bar.max_x - 30, (bar.min_y + bar.max_y) / 2);
    EXPECT_TRUE(app_->settings_window.open);
}

TEST_F(Page, InstallingRetiresThroughTheKeptListAndDropsTheSunburstCache) {
    auto first = std::make_shared<const ScanNode>(synthetic_tree(500));
    install_analysis(*app_, Analysis{.root_path = "/first", .tree = first, .analysed_at = 7});
    app_->analysis.treemap.sunburst = true;
    h_.frames(2);
    ASSERT_TRUE(app_->analysis.sunburst.cache.centre);
    // The history, its index and the dock's record are filled by hand, so that each has something
    // for the installation to clear.
    app_->analysis.map_view.history = {MapHistoryEntry{}, MapHistoryEntry{NodePath{0}, NormRect{}}};
    app_->analysis.map_view.history_index = 1;
    page().dock_caches.folders = {{"/first/a", 1}};
    install_analysis(*app_, Analysis{.root_path = "/second", .tree = std::make_shared<const ScanNode>(synthetic_tree(100)), .analysed_at = 8});
    // The outgoing analysis is at the front of the kept list, the dock's
    // records of it are gone, and so is everything drawn of it.
    ASSERT_EQ(page().kept.size(), 1u);
    EXPECT_EQ(page().kept[0].root_path, "/first");
    EXPECT_EQ(page().kept[0].tree, first);
    EXPECT_EQ(page().kept[0].analysed_at, 7u);
    EXPECT_TRUE(page().dock_caches.folders.empty());
    EXPECT_FALSE(app_->analysis.sunburst.cache.centre);
    EXPECT_TRUE(app_->analysis.sunburst.cache.segments.empty());
    EXPECT_TRUE(app_->analysis.map_view.history.empty());
    EXPECT_FALSE(app_->analysis.map_view.layer);
    // Going back to /first takes it out of the list again.
    auto taken = take_kept_analysis(page().kept, "/first/sub");
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->tree, first);
    EXPECT_TRUE(page().kept.empty());
}

}  // namespace
}  // namespace quill

namespace quill {
namespace {

TEST(Application, AStartFolderIsScannedAndInstalledByTheFrameUpdate) {
    for (const char* v : {"VORNIK_SYNTHETIC", "VORNIK_FILTER", "VORNIK_FILTER_ONLY"}) ::unsetenv(v);
    testing::TempFolder dir("quill-sa");
    write_file(dir.path() / "a.bin", 10);
    write_file(dir.path() / "b" / "c.txt", 20);
    gui::Harness h;
    AppStart start;
    start.start_path = dir.str();
    auto app = App::create(start);
    app->admin.prompt_pending = false;
    // The application itself is drawn here instead of PageFrames, so this test covers its own
    // frame update: the scan was already started by App::create from the start path, and only
    // frames can bring in its result.
    h.set_app(app.get());
    EXPECT_EQ(app->workspace(), Workspace::Analysis);
    ASSERT_TRUE(app->analysis.scan);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (app->analysis.scan && std::chrono::steady_clock::now() < deadline) {
        h.frame();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(app->analysis.scan);
    ASSERT_TRUE(app->analysis.current.tree);
    EXPECT_EQ(app->analysis.current.root_path, dir.str());
    EXPECT_EQ(app->analysis.current.tree->files, 2u);
    EXPECT_FALSE(app->analysis.scanning());
    h.frame();
    // The page's status bar registered its help region.
    EXPECT_TRUE(std::any_of(app->help_regions.begin(), app->help_regions.end(),
                            [](const HelpRegion& r) { return r.page == "getting-started/results.md"; }));
}

TEST(TreeHelpers, NameMapsAndSpotlight) {
    ScanNode root;
    root.is_dir = true;
    // A folder and a file share the name "a". The totals by name count folders only, so they must
    // hold the folder's 10 bytes and 2 files and nothing of the file's 3 bytes.
    ScanNode a{{}, "a", 10, 2, 0, true}, f{{}, "f", 5, 1, 0, false}, a2{{}, "a", 3, 1, 0, false};
    root.children = {a, f, a2};
    auto folders = child_folder_totals(root.children);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders["a"], (std::pair<std::uint64_t, std::uint64_t>{10, 2}));
    auto names = children_by_name(root.children);
    // The map points into the vector itself, so it holds good only while root.children is left
    // unchanged.
    EXPECT_EQ(names["a"], &root.children[2]);  // the later one is kept
    std::vector<DupeGroup> groups(2);
    // The file at {2} is in both groups and is marked once, so three entries give two places.
    groups[0].files = {DupeFile{{0, 1}, "", 1, {}}, DupeFile{{2}, "", 1, {}}};
    groups[1].files = {DupeFile{{2}, "", 1, {}}};
    NodePathSet set;
    spotlight_from_duplicates(groups, set);
    EXPECT_EQ(set.size(), 2u);
}

TEST_F(Page, RevealingANodeOpensItsFoldersOrItsDeepestShownOne) {
    // root / a / b / f, and a filtered view that holds only root / a.
    ScanNode f{{}, "f", 1, 1, 0, false};
    ScanNode b{{f}, "b", 1, 1, 0, true};
    ScanNode a{{b}, "a", 1, 1, 0, true};
    ScanNode root{{a}, "", 1, 1, 0, true};
    install_analysis(*app_, Analysis{.root_path = "/r", .tree = std::make_shared<const ScanNode>(root)});
    // The path names f inside b inside a. To make f visible its folders must be open, so {0, 0},
    // which is b, has to be among the expanded ones.
    reveal_node(*app_, NodePath{0, 0, 0});
    EXPECT_EQ(app_->analysis.view.selection, (NodePath{0, 0, 0}));
    EXPECT_TRUE(app_->analysis.view.expanded.contains(NodePath{0, 0}));
    auto index = std::make_shared<FilteredIndex>();
    // The index ties the filtered tree to the full one: its first child is child 0 of the full
    // root, and the empty index below it says that nothing inside "a" is shown. Revealing f can
    // then go no deeper than {0}.
    index->positions = {0};
    index->folders = {FilteredFolder{0, FilteredIndex{}}};
    app_->analysis.view.filtered = FilteredView{std::make_shared<const ScanNode>(ScanNode{{ScanNode{{}, "a", 1, 1, 0, true}}, "", 1, 1, 0, true}),
                                  index};
    app_->analysis.view.expanded = {NodePath{}};
    reveal_node(*app_, NodePath{0, 0, 0});
    EXPECT_EQ(app_->analysis.view.selection, (NodePath{0}));
    EXPECT_FALSE(app_->analysis.view.expanded.contains(NodePath{0, 0}));
}

}  // namespace
}  // namespace quill

// The page as a new user meets it: what the status bar says of the entry
// under the pointer, the drive window, the side panel's tab strip, the
// map's edges and the scanning view's lines.
namespace quill {
namespace {

// One character a window drew: what it is and where.
struct DrawnGlyph {
    char32_t c;
    Rect rect;
};

// The characters a window drew in the last frame, read back from the glyph
// quads of its draw list through the font atlas, in drawing order. Spaces
// draw nothing; `squeezed` leaves them out of an expected text alike.
std::vector<DrawnGlyph> drawn_glyphs(gui::Harness& h, const std::string& window) {
    ImGui::SetCurrentContext(h.context());
    // A character on the screen carries the texture coordinates of its glyph unchanged, so exact
    // comparison of floats is enough to recognise it. Glyphs that draw nothing, such as the space,
    // are left out.
    std::map<std::pair<float, float>, const ImFontGlyph*> glyphs;  // by their top left corner in the atlas
    for (const ImFont* font : h.context()->IO.Fonts->Fonts)
        for (const ImFontGlyph& g : font->Glyphs)
            if (g.Visible) glyphs[{g.U0, g.V0}] = &g;
    const ImGuiWindow* w = ImGui::FindWindowByName(window.c_str());
    // Dear ImGui remembers windows that are no longer drawn; only an active one has a draw list of
    // the last frame.
    if (!w || !w->Active) return {};
    std::vector<DrawnGlyph> out;
    const ImVector<ImDrawVert>& v = w->DrawList->VtxBuffer;
    auto at = [&](int i, float u, float t) { return v[i].uv.x == u && v[i].uv.y == t; };
    // Text is mixed with lines and boxes of other vertex counts, so after a miss the search moves
    // on by a single vertex. A glyph is four vertices running from the top left corner clockwise,
    // and all four must match before it counts.
    for (int i = 0; i + 3 < v.Size; ++i) {
        auto it = glyphs.find({v[i].uv.x, v[i].uv.y});
        if (it == glyphs.end()) continue;
        const ImFontGlyph& g = *it->second;
        if (at(i + 1, g.U1, g.V0) && at(i + 2, g.U1, g.V1) && at(i + 3, g.U0, g.V1)) {
            out.push_back({static_cast<char32_t>(g.Codepoint), Rect{v[i].pos.x, v[i].pos.y, v[i + 2].pos.x, v[i + 2].pos.y}});
            // Together with the loop's own step this moves on by four, past the whole glyph.
            i += 3;
        }
    }
    return out;
}

// The rectangle around the glyphs, and their text.
Rect bounds(const std::vector<DrawnGlyph>& glyphs) {
    // Starts inside out so that the first glyph sets all four sides. An empty list leaves it that
    // way, so callers should make sure that something was drawn before using the sides.
    Rect r{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const DrawnGlyph& g : glyphs)
        r = Rect{std::min(r.min_x, g.rect.min_x), std::min(r.min_y, g.rect.min_y), std::max(r.max_x, g.rect.max_x),
                 std::max(r.max_y, g.rect.max_y)};
    return r;
}
std::u32string text_of(const std::vector<DrawnGlyph>& glyphs) {
    std::u32string out;
    for (const DrawnGlyph& g : glyphs) out += g.c;
    return out;
}

std::u32string drawn_characters(gui::Harness& h, const std::string& window) {
    return text_of(drawn_glyphs(h, window));
}

std::u32string squeezed(std::string_view text) {
    // Goes through gui::label first, as the texts on the screen do, so that both sides of a
    // comparison have had the same characters replaced.
    std::u32string out = to_u32(gui::label(text));
    std::erase(out, U' ');
    return out;
}

std::string status_drawn(gui::Harness& h) { return from_u32(drawn_characters(h, "##panel-status")); }

bool inside(const Rect& outer, const Rect& r) {
    return r.min_x >= outer.min_x && r.min_y >= outer.min_y && r.max_x <= outer.max_x && r.max_y <= outer.max_y;
}

// /r holds the folder "docs" (two files) and the file "big.bin", largest
// first.
std::shared_ptr<const ScanNode> small_tree() {
    // Totals and order are set by hand: docs has 3000 + 1000 = 4000 bytes, the root 10,000. With
    // the largest first, {0} is big.bin, {1} is docs and {1, 0} is a.txt, the paths that the tests
    // below use.
    const std::int64_t t = 1'700'000'000;
    ScanNode a{{}, "a.txt", 3000, 1, t, false};
    ScanNode b{{}, "b.txt", 1000, 1, t, false};
    ScanNode docs{{a, b}, "docs", 4000, 2, t, true};
    ScanNode big{{}, "big.bin", 6000, 1, t, false};
    return std::make_shared<const ScanNode>(ScanNode{{big, docs}, "", 10000, 3, t, true});
}

class Looks : public Page {
protected:
    void SetUp() override {
        Page::SetUp();
        apply_theme(h_.context(), Theme::Dark);
    }
    // Installs the small tree and runs frames until the treemap rests.
    void show_small_tree() {
        install_analysis(*app_, Analysis{.root_path = "/r", .tree = small_tree(), .scan_secs = 1.5f});
        // Tiles move while the map is animated. A test that looked up a point before it came to
        // rest could move the pointer to a place that the tile has left by then.
        ASSERT_TRUE(frames_until(h_, [&] { return app_->analysis.map_view.layer && !app_->analysis.map_view.anim; }));
        h_.frames(2);
    }
    // A point of the treemap whose tile is `path`.
    std::optional<std::pair<float, float>> tile_point(const NodePath& path) {
        // Tries points 15 apart, starting 10 inside the edges, and asks the map view which tile
        // lies there. A tile smaller than the grid can fall between the points, in which case
        // nothing is returned.
        const Rect r = region_of(*app_, "views/treemap-navigation.md");
        for (float y = r.min_y + 10; y < r.max_y; y += 15)
            for (float x = r.min_x + 10; x < r.max_x; x += 15) {
                auto hit = app_->analysis.map_view.hover_at(*app_->analysis.shown_tree(), r, x, y);
                if (hit && hit->path == path) return std::make_pair(x, y);
            }
        return std::nullopt;
    }
};

TEST_F(Looks, TheStatusBarDescribesWhatThePointerIsOnInTheSameFrame) {
    show_small_tree();
    app_->analysis.view.selection = NodePath{1, 0};
    // The harness may still have the pointer over the map, where its tile would replace the totals
    // on the bar.
    h_.mouse_leaves();
    h_.frame();
    // Over nothing: the totals and the selected path.
    const std::string totals = status_text() + "|/r/docs/a.txt";
    EXPECT_EQ(drawn_characters(h_, "##panel-status"), squeezed(totals));

    // A file tile: its description alone, in the frame the pointer came.
    const auto file = tile_point(NodePath{0});
    ASSERT_TRUE(file);
    h_.move_mouse(file->first, file->second);
    // Exactly one frame after the move. The map must be read before the status bar writes its
    // text, or the bar would lag one frame behind the pointer.
    h_.frame();
    ASSERT_TRUE(app_->analysis.treemap.hover_text);
    EXPECT_TRUE(app_->analysis.treemap.hover_text->starts_with("/r/big.bin")) << *app_->analysis.treemap.hover_text;
    EXPECT_EQ(drawn_characters(h_, "##panel-status"), squeezed(*app_->analysis.treemap.hover_text)) << status_drawn(h_);

    // Straight on to the folder tag of "docs": what lies under the tag,
    // again in that frame.
    const auto tag = std::find_if(app_->analysis.treemap.folder_tags.begin(), app_->analysis.treemap.folder_tags.end(),
                                  [](const FolderTag& t) { return t.path == NodePath{1}; });
    ASSERT_NE(tag, app_->analysis.treemap.folder_tags.end());
    h_.move_mouse(centre_x(tag->rect), centre_y(tag->rect));
    // The text must describe what is under the tag, so it begins with the folder and its "/"
    // instead of the tag's own name.
    h_.frame();
    ASSERT_TRUE(app_->analysis.treemap.hover_text);
    EXPECT_TRUE(app_->analysis.treemap.hover_text->starts_with("/r/docs/")) << *app_->analysis.treemap.hover_text;
    EXPECT_EQ(drawn_characters(h_, "##panel-status"), squeezed(*app_->analysis.treemap.hover_text)) << status_drawn(h_);

    // Off the map, onto the side panel: the totals are back at once.
    const Rect side = region_of(*app_, "disk-usage/file-types.md#the-file-types-list");
    h_.move_mouse(centre_x(side), centre_y(side));
    h_.frame();
    EXPECT_EQ(drawn_characters(h_, "##panel-status"), squeezed(totals)) << status_drawn(h_);
}

TEST_F(Looks, TheStatusBarDescribesASunburstRingAndNothingInTheCorners) {
    show_small_tree();
    app_->analysis.treemap.sunburst = true;
    h_.mouse_leaves();
    h_.frames(2);
    const Rect map = region_of(*app_, "views/sunburst.md");
    const auto& segs = app_->analysis.sunburst.cache.segments;
    const auto g = sunburst_geometry(map, segs);
    const auto docs = std::find_if(segs.begin(), segs.end(), [](const SunburstSegment& s) { return s.path == NodePath{1}; });
    ASSERT_NE(docs, segs.end());
    // Aims at the middle of the ring segment: halfway between its two angles and half a ring
    // inside its outer edge. For depth 1 this is the radius of the centre disc plus half a ring.
    const float a = (docs->start + docs->end) / 2, r = g.centre + (docs->depth - 0.5f) * g.ring;
    // Angles start at the top and grow clockwise, hence the sine for x and the subtracted cosine
    // for y; an angle of 0 points straight up.
    h_.move_mouse(g.cx + r * std::sin(a), g.cy - r * std::cos(a));
    h_.frame();
    ASSERT_TRUE(app_->analysis.treemap.hover_text);
    EXPECT_TRUE(app_->analysis.treemap.hover_text->starts_with("/r/docs")) << *app_->analysis.treemap.hover_text;
    EXPECT_EQ(drawn_characters(h_, "##panel-status"), squeezed(*app_->analysis.treemap.hover_text)) << status_drawn(h_);
    // A corner of the map holds no ring: the totals.
    h_.move_mouse(map.min_x + 3, map.max_y - 3);
    h_.frame();
    EXPECT_FALSE(app_->analysis.treemap.hover_text);
    EXPECT_EQ(drawn_characters(h_, "##panel-status"), squeezed(status_text())) << status_drawn(h_);
}

TEST_F(Looks, RescanOnTheStatusBarStartsTheScanInItsFrame) {
    testing::TempFolder dir("quill-sa");
    write_file(dir.path() / "f.bin", 10);
    scan(dir.str());
    app_->settings.skip_hidden = !app_->settings.skip_hidden;  // the scan's settings differ now
    h_.frames(2);
    const auto rescan = drawn_item(h_, "status", "Rescan");
    ASSERT_TRUE(rescan);
    h_.click(centre_x(*rescan), centre_y(*rescan));
    // Checked straight after the click, with no further frame: the request is handled within the
    // frame that received it.
    EXPECT_TRUE(page().scan);
    // The frame of the click already drew the scanning view.
    EXPECT_TRUE(std::any_of(app_->help_regions.begin(), app_->help_regions.end(), [](const HelpRegion& r) {
        return r.page == "getting-started/scanning.md#while-it-scans";
    }));
    EXPECT_TRUE(finish_scan());
}

TEST_F(Looks, TheMapFillsItsPanelToTheEdges) {
    show_small_tree();
    const Rect panel = region_of(*app_, "views/treemap-navigation.md");
    const auto map = drawn_item(h_, "map", "treemap");
    ASSERT_TRUE(map);
    // Compared exactly, without a tolerance, so even a narrow border around the map would be
    // noticed.
    EXPECT_EQ(*map, panel);
}

TEST_F(Looks, TheTabStripFitsTheSidePanelAtItsDefaultWidth) {
    show_small_tree();
    const Rect side = region_of(*app_, "disk-usage/file-types.md#the-file-types-list");
    EXPECT_FLOAT_EQ(side.width(), 330.0f);
    const float right = side.max_x - ImGui::GetStyle().WindowPadding.x;
    const auto help = drawn_item(h_, "exts", "Help for this tab", "?");
    ASSERT_TRUE(help);
    EXPECT_LE(help->max_x, right);
    EXPECT_LT(help->max_y, side.min_y + 40);  // on the strip's row
    // Carries the right edge of the tab before. Each tab must start at or after it, which rules
    // out both overlapping tabs and a second row.
    float end = side.min_x;
    for (auto [tab, label] : {std::pair{SideTab::FileTypes, "File types"}, std::pair{SideTab::Sizes, "Sizes"},
                              std::pair{SideTab::Changes, "Changes"}, std::pair{SideTab::Duplicates, "Duplicates"},
                              std::pair{SideTab::Sequences, "Sequences"}}) {
        const auto r = drawn_item(h_, "exts", static_cast<int>(tab), label);
        ASSERT_TRUE(r) << label;
        EXPECT_GE(r->min_x, end) << label;  // left to right, one row
        EXPECT_LE(r->max_x, help->min_x) << label;
        end = r->max_x;
    }
}

TEST_F(Looks, ANarrowSidePanelScrollsItsTabStripAndCutsNoTabName) {
    show_small_tree();
    ImGui::SetCurrentContext(h_.context());
    ImGuiWindow* grip = ImGui::FindWindowByName("##grip-exts");
    ASSERT_TRUE(grip);
    const float x = grip->Pos.x + grip->Size.x / 2, y = grip->Pos.y + grip->Size.y / 2;
    // The panel stands at the right side of the window, so dragging its grip 190 points to the
    // right narrows it from 330 to 140.
    h_.drag(x, y, x + 190, y);
    h_.frames(3);
    const Rect side = region_of(*app_, "disk-usage/file-types.md#the-file-types-list");
    ASSERT_LT(side.width(), 160.0f);
    const float right = side.max_x - ImGui::GetStyle().WindowPadding.x;
    const std::pair<SideTab, const char*> tabs[] = {{SideTab::FileTypes, "File types"}, {SideTab::Sizes, "Sizes"},
                                                    {SideTab::Changes, "Changes"}, {SideTab::Duplicates, "Duplicates"},
                                                    {SideTab::Sequences, "Sequences"}};
    // Each tab in turn through "›": the open one is on the strip, whole and
    // inside the panel, and so is every other tab shown beside it.
    for (std::size_t i = 0; i < std::size(tabs); ++i) {
        SCOPED_TRACE(tabs[i].second);
        // Also shows that the click at the end of the round before opened the next tab and did not
        // merely scroll the strip.
        EXPECT_EQ(page().side_tab, tabs[i].first);
        ASSERT_TRUE(drawn_item(h_, "exts", static_cast<int>(tabs[i].first), tabs[i].second));
        for (auto [tab, label] : tabs)
            if (auto r = drawn_item(h_, "exts", static_cast<int>(tab), label)) {
                EXPECT_LE(r->max_x, right + 0.5f) << label;
                // A tab at least as wide as its measured text can't have cut it. The half point
                // allows for rounding.
                EXPECT_GE(r->width(), ImGui::CalcTextSize(label).x - 0.5f) << label;
            }
        if (i + 1 == std::size(tabs)) break;
        const auto next = drawn_item(h_, "exts", "\u203a");
        ASSERT_TRUE(next);
        EXPECT_LE(next->max_x, right + 0.5f);
        h_.click(centre_x(*next), centre_y(*next));
        h_.frame();
    }
}

TEST_F(Looks, DrivesOpensAPickerWithItsTitleAndRowsOnlyWhenAsked) {
    testing::TempFolder dir("quill-sa");
    write_file(dir.path() / "f.bin", 5);
    const std::vector<Drive> drives = {Drive{"/", "System", 1'000'000, 250'000, false},
                                       Drive{dir.str(), "Data", 5'000'000, 1'000'000, false}};
    // Waits for the real listing to finish before putting the fixed drives in place; set earlier,
    // they would be overwritten by the result. The extra frame draws the rows with them.
    auto list_again = [&] {
        EXPECT_TRUE(page().drive_job);
        EXPECT_TRUE(frames_until(h_, [&] { return !page().drive_job; }));
        page().drives = drives;
        h_.frame();
    };
    auto picker = [&] {
        // A closed window remains known to Dear ImGui, so finding it by name isn't enough; it must
        // have been drawn in the last frame.
        const ImGuiWindow* w = ImGui::FindWindowByName("Select drive");
        return w && w->Active ? w : nullptr;
    };
    const auto button = drawn_item(h_, "toolbar", gui::label("\U0001F5B4 Drives\u2026"));
    ASSERT_TRUE(button);
    // Before the first analysis the button lists the drives anew for the
    // page and opens nothing, then or after the first scan.
    h_.click(centre_x(*button), centre_y(*button));
    EXPECT_FALSE(app_->analysis.drive_picker_open);
    list_again();
    scan(dir.str());
    h_.frames(2);
    EXPECT_FALSE(picker());
    // Asked for, the window opens with its title and the page's rows.
    h_.click(centre_x(*button), centre_y(*button));
    EXPECT_TRUE(app_->analysis.drive_picker_open);
    list_again();
    h_.frames(2);
    const ImGuiWindow* w = picker();
    ASSERT_TRUE(w);
    const std::u32string text = drawn_characters(h_, "Select drive");
    // The title is drawn before the rows, so it must be the very beginning of the window's text.
    // The rows are searched for anywhere after it.
    EXPECT_EQ(text.find(squeezed("Select drive")), 0u) << from_u32(text);
    for (const Drive& d : drives) EXPECT_NE(text.find(squeezed(drive_name(d))), std::u32string::npos) << drive_name(d);
    // It is as large as its rows: every row's Scan button lies inside it.
    const Rect window{w->Pos.x, w->Pos.y, w->Pos.x + w->Size.x, w->Pos.y + w->Size.y};
    EXPECT_GT(window.width(), 300.0f);
    for (int i = 0; i < 2; ++i) {
        const auto scan_button = drawn_in_window(h_, "Select drive", "drives", i, "Scan");
        ASSERT_TRUE(scan_button) << i;
        EXPECT_TRUE(inside(window, *scan_button)) << i;
    }
    // Choosing a drive scans it and closes the window.
    const auto chosen = drawn_in_window(h_, "Select drive", "drives", 1, "Scan");
    ASSERT_TRUE(chosen);
    h_.click(centre_x(*chosen), centre_y(*chosen));
    ASSERT_TRUE(page().scan);
    EXPECT_EQ(page().scan->path, dir.str());
    EXPECT_FALSE(app_->analysis.drive_picker_open);
    ASSERT_TRUE(finish_scan());
    h_.frames(2);
    EXPECT_FALSE(picker());
}

TEST(MiddleEllipsis, KeepsWholeCharactersAtBothEnds) {
    // One point per character, "…" included.
    auto width = [](std::string_view t) { return static_cast<float>(to_u32(t).size()); };
    struct Case {
        std::string text;
        float room;
        std::string shown;
    };
    const Case cases[] = {
        {"/short/path", 11, "/short/path"},          // fits exactly
        {"/a/long/path/here", 9, "/a/l\u2026here"},   // the larger half in front
        {"/a/long/path/here", 8, "/a/l\u2026ere"},
        {"\u00e9t\u00e9/\u00e0/\u00fc\u00df", 5, "\u00e9t\u2026\u00fc\u00df"},  // never inside a character
        {"abcdef", 1, "\u2026"},
        {"abcdef", 0, "\u2026"},                     // no room at all: the mark alone
        {"", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(middle_ellipsis(c.text, c.room, width), c.shown) << c.text << " in " << c.room;
}

// A folder path of more than 800 characters.
fs::path long_folder(const fs::path& base) {
    fs::path p = base;
    // Four names of 200 characters with their separators make 804 beyond the base. Each name stays
    // below the 255 bytes that common file systems allow, so only the whole path is long.
    for (char c : std::string("abcd")) p /= std::string(200, c);
    fs::create_directories(p);
    return p;
}

TEST_F(Looks, WithoutTheLiveTreeTheScanBlockKeepsItsWidthAndCancelItsCentre) {
    testing::TempFolder dir("quill-sa");
    const fs::path deep = long_folder(dir.path());
    app_->settings.live_tree = false;
    auto gate = std::make_shared<Gate>();
    hold(deep.string(), gate);
    app_->analysis.scan_text = deep.string();
    start_scan(*app_);
    ASSERT_TRUE(testing::wait_until([&] { return gate->waiting.load() != 0; }, 10s)) << "the scan never reached its folder";
    {
        // The scan's worker writes this text too, hence the lock. The block ends it before frames
        // are drawn, which have to read the path. The worker is waiting at the gate, so it doesn't
        // replace the text meanwhile.
        std::lock_guard g(page().scan->progress->path_lock);
        page().scan->progress->current_path = deep.string() + "/" + std::string(150, 'e');
    }
    h_.frames(2);
    const Rect view = region_of(*app_, "getting-started/scanning.md#while-it-scans");
    const auto cancel = drawn_item(h_, "scanning", "Cancel");
    ASSERT_TRUE(cancel);
    EXPECT_NEAR(centre_x(*cancel), centre_x(view), 1.0f);
    // Every line, the title and the current folder with them, stays inside
    // the 640 points of the block, cut in the middle.
    const std::vector<DrawnGlyph> glyphs = drawn_glyphs(h_, "##panel-scanning");
    ASSERT_FALSE(glyphs.empty());
    const std::u32string text = text_of(glyphs);
    // Half of the 640 points lie on either side of the centre; the extra half point allows for
    // rounding.
    EXPECT_GE(bounds(glyphs).min_x, centre_x(view) - 320.5f) << from_u32(text);
    EXPECT_LE(bounds(glyphs).max_x, centre_x(view) + 320.5f) << from_u32(text);
    EXPECT_EQ(std::count(text.begin(), text.end(), U'\u2026'), 2) << from_u32(text);  // the title and the folder
    EXPECT_NE(text.find(to_u32("\u2026eeee")), std::u32string::npos) << from_u32(text);  // the folder's end is kept
    gate->release();
    EXPECT_TRUE(finish_scan());
}

TEST_F(Looks, WithTheLiveTreeALongFolderIsCutAndCancellingMovesNothing) {
    testing::TempFolder dir("quill-sa");
    const fs::path deep = long_folder(dir.path());
    auto gate = std::make_shared<Gate>();
    hold(deep.string(), gate);
    app_->analysis.scan_text = deep.string();
    start_scan(*app_);
    ASSERT_TRUE(testing::wait_until([&] { return gate->waiting.load() != 0; }, 10s)) << "the scan never reached its folder";
    // Ends in "/end", which the folder being scanned doesn't, so a match for the tail can come
    // only from the current folder's line and not from the title.
    const std::string current = deep.string() + "/" + std::string(150, 'e') + "/end";
    {
        std::lock_guard g(page().scan->progress->path_lock);
        page().scan->progress->current_path = current;
    }
    h_.frames(2);
    const Rect view = region_of(*app_, "getting-started/scanning.md#while-it-scans");
    const float right = view.max_x - ImGui::GetStyle().WindowPadding.x;
    const std::vector<DrawnGlyph> before = drawn_glyphs(h_, "##panel-scanning");
    ASSERT_FALSE(before.empty());
    const std::u32string text = text_of(before);
    EXPECT_LE(bounds(before).max_x, right + 0.5f) << from_u32(text);
    // The folder's beginning and its end, with "…" between them.
    const std::u32string head = to_u32(current.substr(0, 20)), tail = to_u32("eee/end");
    // The head, the mark and the tail are searched for one after the other, each from where the
    // last was found, so their order is checked as well.
    const auto at = text.find(head);
    ASSERT_NE(at, std::u32string::npos) << from_u32(text);
    const auto cut = text.find(U'\u2026', at);
    ASSERT_NE(cut, std::u32string::npos) << from_u32(text);
    EXPECT_NE(text.find(tail, cut), std::u32string::npos) << from_u32(text);
    // "Cancelling…" takes Cancel's place; the lines below stay where they were.
    const auto cancel = drawn_item(h_, "scanning", "Cancel");
    ASSERT_TRUE(cancel);
    h_.click(centre_x(*cancel), centre_y(*cancel));
    // The click only asks the worker to stop. It is still held at the gate, so the scanning view
    // remains and can be drawn with its "Cancelling…" text.
    ASSERT_TRUE(page().scan->progress->cancel.load());
    h_.frame();
    const std::vector<DrawnGlyph> after = drawn_glyphs(h_, "##panel-scanning");
    EXPECT_NE(from_u32(text_of(after)).find("Cancelling\u2026"), std::string::npos);
    // Equal lower edges mean that the lines under the button have not moved; a replacement of
    // another height would shift them.
    EXPECT_EQ(bounds(after).max_y, bounds(before).max_y);
    gate->release();
    EXPECT_TRUE(finish_scan());
}

}  // namespace
}  // namespace quill
