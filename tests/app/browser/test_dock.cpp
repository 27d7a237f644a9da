// The analysis dock of the Files workspace through the whole application's
// headless frames, over real scans of temporary folders and real changes
// on disk: which folder it shows in each follow mode, kept analyses coming
// back, the outlined selection, the summing worker, the change check and
// its status words, the filter line, the analyse buttons and the chip of
// background work.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/analysis/lifecycle.hpp"
#include "app/app.hpp"
#include "app/browser/dock.hpp"
#include "app/browser/dock_buttons.hpp"
#include "app/browser/dock_view.hpp"
#include "app/commands/fileop_start.hpp"
#include "app/commands/rename.hpp"
#include "app/files/pane_output.hpp"
#include "app/shell/toolbar.hpp"
#include "gui/harness.hpp"
#include "platform/listing.hpp"
#include "scan/synthetic.hpp"
#include "app/analysis/tree_change.hpp"
#include "app/analysis/custom.hpp"
#include "app/shell/format.hpp"
#include "scan/categories.hpp"
#include "scan/pattern.hpp"
#include "app/frames_until.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Creates the missing parent folders, so a nested path takes one call, and replaces a file that is
// already there. The byte count is what the tests later expect as the file's size.
void write_file(const fs::path& p, std::size_t bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << std::string(bytes, 'x');
}

// Runs a shell command line of fixed text (paths are quoted by the caller).
void sh(const std::string& line) { ASSERT_EQ(std::system(line.c_str()), 0) << line; }

// Single quotes keep the shell from splitting or expanding a path, as long as the path holds no
// single quote itself.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// A gate that holds a scan's listing of one folder until it is opened.
struct Gate {
    std::mutex lock;
    std::condition_variable cv;
    // Guarded by `lock` and never set back to false, so a wait that begins after release() returns
    // at once.
    bool open = false;
    void release() {
        {
            std::lock_guard g(lock);
            open = true;
        }
        // Notifies after the guard's scope has ended, so a woken thread doesn't at once block on
        // the mutex again.
        cv.notify_all();
    }
    void wait() {
        std::unique_lock g(lock);
        // The predicate covers a spurious wake as well as a release that came before the wait.
        cv.wait(g, [&] { return open; });
    }
};

// Runs a whole App in a headless window over a temporary folder of its own. A test changes files
// or settings, lets frames run so the dock catches up, then reads the app's state or the controls
// recorded in the draw log. An ASSERT inside a helper ends only that helper, not the test that
// called it.
class Dock : public ::testing::Test {
protected:
    // Declared before the app, so the folder outlives it: members are destroyed in reverse order.
    testing::TempFolder dir{"quill-dock"};
    gui::Harness harness{1280, 820};
    std::unique_ptr<App> app = App::create(AppStart{});

    void SetUp() override {
        app->admin.prompt_pending = false;
        app->switch_workspace(Workspace::Files);
        app->files.network_listing_started = true;
        // The harness gets a plain pointer and the fixture stays the owner, so no frame may run
        // once the app is reset.
        harness.set_app(app.get());
        // root/a/x.bin, root/a/sub/deep/f.dat, root/b/y.txt, root/big.iso, root/note.txt
        write_file(dir.path() / "a" / "x.bin", 1000);
        write_file(dir.path() / "a" / "sub" / "deep" / "f.dat", 5000);
        write_file(dir.path() / "b" / "y.txt", 300);
        // Larger than the other files together, 20000 against 1000 + 5000 + 300 + 10 = 6310. The
        // right-click test relies on this to find its tile in the map's left part.
        write_file(dir.path() / "big.iso", 20000);
        write_file(dir.path() / "note.txt", 10);
    }
    // Lets the app go while the temporary folder still exists, then pauses so that work still
    // winding down can finish before the members are destroyed.
    void TearDown() override {
        app.reset();
        std::this_thread::sleep_for(100ms);
    }

    template <class F>
    bool frames_until(F done, std::chrono::milliseconds limit = 5000ms) {
        // Draws a frame between checks, since a plain sleep would never let the app take in
        // finished work. Gives false when the limit runs out, so callers wrap it in ASSERT_TRUE.
        return testing::frames_until([&] { harness.frame(); }, done, limit);
    }

    std::string root() const { return dir.str(); }
    std::string at(const std::string& rel) const { return (dir.path() / rel).string(); }

    // Analyses a folder through the dock's own entry and waits for it.
    void analyse(const std::string& folder) {
        analyse_folder(*app, folder);
        // Both halves matter. During a refresh the old tree is still installed, so only the end of
        // the scan tells that it is over; after a first scan that yields no tree, the wait fails
        // instead of passing.
        ASSERT_TRUE(frames_until([&] { return !app->analysis.scan && app->analysis.current.tree; }, 10s));
        harness.frames(1);
    }
    // Shows a folder in the focused tab and waits for its listing.
    void go(const std::string& folder) {
        app->files.go_to(Location::folder(folder));
        settle();
    }
    // Waits until the focused tab's listing is read and arranged and the
    // dock has its facts: a listing that lands later moves the dock's key,
    // and the dock then shows its own folder again.
    void settle() {
        ASSERT_TRUE(frames_until([&] {
            const Tab& t = app->files.tab();
            return t.reader && t.reader->done && t.arranged && !t.arrange_job && !t.refresh && !app->dock.facts_job;
        }));
        harness.frames(1);
    }
    // Lists the focused folder afresh (by way of its parent's folder "b").
    void relist(const std::string& folder) {
        // If the tab already shows `folder`, going there directly would be no change of place. The
        // step through "b" makes it one.
        go(at("b"));
        go(folder);
    }
    void focus(const std::string& name) {
        select_only(app->files, name);
        harness.frames(1);
    }
    // Looks in the analysis that is current at the time of the call, so the same name can give
    // another path, or none, after a swap or a rescan.
    std::optional<NodePath> node(const std::string& rel) { return tree_path_of(*app, at(rel)); }
    // Dereferences without a check: a frame must have set the target before this is called.
    const DockTarget& target() { return *app->dock.target; }

    // The controls the dock recorded in one frame.
    std::vector<std::string> drawn() {
        // Runs a frame of its own first, so a setting changed just before the call already shows
        // in the names. The call also moves the app on by one frame.
        harness.frame();
        std::vector<std::string> names;
        for (const auto& c : harness.draw_log().from(gui::DrawSource::Toolbar)) names.push_back(c.text);
        return names;
    }
    bool drew(const std::string& name) {
        const auto names = drawn();
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    std::optional<Rect> rect_of(const std::string& name) {
        drawn();
        // Returns a copy of the rectangle, not a pointer into the log, because the next frame
        // records its controls anew.
        if (const gui::DrawnControl* c = harness.draw_log().find(gui::DrawSource::Toolbar, name)) return c->rect;
        return std::nullopt;
    }
    void click(const std::string& name) {
        auto r = rect_of(name);
        ASSERT_TRUE(r) << name;
        // Aims at the middle of the rectangle from the frame just drawn, then runs one more frame
        // so the effect of the click can be read at once.
        harness.click((r->min_x + r->max_x) / 2, (r->min_y + r->max_y) / 2);
        harness.frames(1);
    }
    std::string status() {
        for (const auto& n : drawn())
            if (n.rfind("dock:status:", 0) == 0) return n.substr(12);
        // An empty string means that no status word was drawn, which no expected word can match by
        // accident.
        return {};
    }
};

// --- which folder the dock shows ------------------------------------------------

TEST_F(Dock, FollowModesPickTheFolderAndTheMapSelection) {
    analyse(root());
    ASSERT_TRUE(app->files.prefs.dock.open);  // analysing opens the dock
    go(root());
    // The empty path stands for the root of the analysis, so the target here is a real node and
    // not a missing one.
    EXPECT_EQ(target(), DockTarget::at({}));
    go(at("a"));
    EXPECT_EQ(target(), DockTarget::at(*node("a")));
    EXPECT_EQ(app->analysis.view.focus, *node("a"));

    // Pinned with nothing pinned follows the folder.
    app->files.prefs.dock.follow = Follow::Pinned;
    app->files.prefs.dock.pinned.reset();
    go(root());
    EXPECT_EQ(app->dock.folder, root());
    EXPECT_EQ(target(), DockTarget::at({}));

    // Selection: a focused folder is shown, a focused file selects its node.
    app->files.prefs.dock.follow = Follow::Selection;
    focus("b");
    EXPECT_EQ(app->dock.folder, at("b"));
    EXPECT_EQ(target(), DockTarget::at(*node("b")));
    EXPECT_FALSE(app->analysis.view.selection);
    focus("big.iso");
    EXPECT_EQ(app->dock.folder, root());
    EXPECT_EQ(app->analysis.view.selection, node("big.iso"));
    // The computer's place has no folder path at all, so the target is no_folder and not
    // not_analysed, and the dock shows a hint in place of a map.
    app->files.go_to(Location::computer());
    harness.frames(2);
    EXPECT_EQ(target(), DockTarget::no_folder());
    EXPECT_TRUE(drew("dock:note:Open a drive or folder to see where its space goes"));
}

TEST_F(Dock, CaseVariantsFilesAndForeignFoldersAreNotAnalysed) {
    analyse(root());
    // Asks dock_target directly, without a frame. The match is exact in case, and the path must
    // lead to a folder: big.iso has a node in the tree and is still refused.
    EXPECT_EQ(dock_target(*app, at("A")), DockTarget::not_analysed());
    EXPECT_EQ(dock_target(*app, at("big.iso")), DockTarget::not_analysed());
    EXPECT_EQ(dock_target(*app, at("a/missing")), DockTarget::not_analysed());
    EXPECT_EQ(dock_target(*app, std::nullopt), DockTarget::no_folder());
    // Doubled and trailing slashes don't count, so this resolves to the same node as a/sub.
    EXPECT_EQ(dock_target(*app, at("a//sub/")), DockTarget::at(*node("a/sub")));
    // A folder outside names both folders and offers to analyse it.
    testing::TempFolder other{"quill-dock-other"};
    go(other.str());
    EXPECT_EQ(target(), DockTarget::not_analysed());
    EXPECT_TRUE(drew(fmt::format("dock:detail:{} isn't part of the current analysis ({}).", other.str(), root())));
    EXPECT_TRUE(drew("dock:analyse-this"));
}

TEST_F(Dock, WithoutAnalysisAFolderHasNotBeenAnalysedAndTheButtonScansIt) {
    // Opened by hand, because no analysis has run yet that would have opened it.
    app->files.prefs.dock.open = true;
    go(root());
    EXPECT_EQ(target(), DockTarget::not_analysed());
    EXPECT_EQ(status(), "Not analysed");
    EXPECT_TRUE(drew(fmt::format("dock:detail:{} hasn't been analysed yet.", root())));
    click("dock:analyse-this");
    // The click started the scan, so the test waits here itself; analyse() would start one of its
    // own.
    ASSERT_TRUE(frames_until([&] { return !app->analysis.scan && app->analysis.current.tree; }, 10s));
    harness.frames(2);
    EXPECT_EQ(target(), DockTarget::at({}));
}

// --- kept analyses ------------------------------------------------------------------

TEST_F(Dock, BrowsingBackIntoAKeptAnalysisSwapsItIn) {
    testing::TempFolder other{"quill-dock-other"};
    write_file(other.path() / "z.bin", 50);
    analyse(root());
    analyse(other.str());
    ASSERT_EQ(app->analysis.current.root_path, other.str());
    ASSERT_EQ(app->analysis.kept.size(), 1u);
    // The folder belongs to the kept analysis of root(). The two change places: root() becomes
    // current, the other moves to `kept`, and the count stays at one.
    go(at("a"));
    EXPECT_EQ(app->analysis.current.root_path, root());
    EXPECT_EQ(target(), DockTarget::at(*node("a")));
    ASSERT_EQ(app->analysis.kept.size(), 1u);
    EXPECT_EQ(app->analysis.kept.front().root_path, other.str());
}

TEST_F(Dock, ThreeRootsLeaveTheLastTwoKept) {
    testing::TempFolder b{"quill-dock-b"}, c{"quill-dock-c"};
    analyse(root());
    analyse(b.str());
    analyse(c.str());
    ASSERT_EQ(app->analysis.kept.size(), 2u);
    // The most recent outgoing analysis comes first. After root, b and c in turn, c is current, b
    // is at 0 and root at 1.
    EXPECT_EQ(app->analysis.kept[0].root_path, b.str());
    EXPECT_EQ(app->analysis.kept[1].root_path, root());
    analyse(c.str());  // the same root again is never held twice
    EXPECT_EQ(app->analysis.kept.size(), 2u);
}

TEST_F(Dock, ACurrentAnalysisTooLargeToKeepIsNotDroppedByBrowsing) {
    analyse(root());
    // An analysis whose root counts one file over the limit replaces it.
    ScanNode big;
    big.name = "huge";
    big.is_dir = true;
    // The limit is judged by the count on the root node, so one number on a node without children
    // stands in for a tree of 2,000,001 files.
    big.files = 2'000'001;
    install_analysis(*app, Analysis{.root_path = "/quill-huge-volume", .tree = share_tree(std::move(big)), .scan_secs = 1.0f, .analysed_at = unix_seconds_now()});
    ASSERT_EQ(app->analysis.kept.size(), 1u);
    go(at("a"));
    EXPECT_EQ(app->analysis.current.root_path, "/quill-huge-volume");  // still the current one
    EXPECT_EQ(target(), DockTarget::not_analysed());
    // The dock still names the kept analysis that holds the folder. The button clicked below then
    // switches to it.
    EXPECT_EQ(app->dock.restorable_root, root());
    // The user may still switch on purpose.
    click("dock:switch-analysis");
    harness.frames(2);
    EXPECT_EQ(app->analysis.current.root_path, root());
    EXPECT_EQ(target(), DockTarget::at(*node("a")));

    // An outgoing analysis of exactly the limit is kept, so browsing restores.
    ScanNode limit;
    limit.name = "limit";
    limit.is_dir = true;
    limit.files = 2'000'000;
    // Installing this pushes root() back among the kept ones, from where the step into "b" can
    // fetch it. At exactly 2,000,000 files the outgoing analysis is kept in turn.
    install_analysis(*app, Analysis{.root_path = "/quill-limit-volume", .tree = share_tree(std::move(limit)), .scan_secs = 1.0f, .analysed_at = unix_seconds_now()});
    go(at("b"));
    EXPECT_EQ(app->analysis.current.root_path, root());
    EXPECT_EQ(app->analysis.kept.front().root_path, "/quill-limit-volume");
}

TEST_F(Dock, NamesThatAreNotUtf8AreLookedUpByTheirBytes) {
    const std::string odd = std::string("caf") + '\xE9';  // Latin-1, not UTF-8
    // Needs a file system that takes any bytes in a name, as the usual Linux ones do.
    write_file(dir.path() / odd / "f.bin", 42);
    analyse(root());
    go(at(odd));
    EXPECT_EQ(target(), DockTarget::at(*node(odd)));
    EXPECT_EQ(status(), "Analysed");
}

TEST_F(Dock, APinnedFolderThatVanishedIsNotAnalysedWithItsLabel) {
    analyse(root());
    go(at("b"));
    choose_follow(*app, Follow::Pinned);
    harness.frames(1);
    // The order matters: the folder is pinned while it exists, then deleted, and only the analysis
    // after that has a tree without it.
    fs::remove_all(dir.path() / "b");
    go(root());
    analyse(root());  // the refresh no longer holds the folder
    harness.frames(1);
    EXPECT_EQ(target(), DockTarget::not_analysed());
    EXPECT_TRUE(drew("dock:pin"));
    EXPECT_TRUE(drew("dock:note:Not analysed"));
    // The pin is not cleared when its folder is gone. Only the target changes, which is why the
    // pin's label can still be drawn.
    EXPECT_EQ(app->files.prefs.dock.pinned, at("b"));
}

// --- the outlined selection ------------------------------------------------------

TEST_F(Dock, ManySelectedItemsOutlineTheFirstFiveHundredThatResolve) {
    for (int i = 0; i < 600; ++i) write_file(dir.path() / "many" / fmt::format("f{:04}.bin", i), 1);
    analyse(root());
    // Items made after the analysis are listed but have no node.
    for (int i = 0; i < 50; ++i) write_file(dir.path() / "many" / fmt::format("a{:04}.new", i), 1);
    go(at("many"));
    Tab& tab = app->files.tab();
    ASSERT_EQ(tab.reader->entries().size(), 650u);
    // The selection is a sorted set, so the 50 names starting with "a", which have no node, come
    // before the 600 starting with "f". Cutting to 500 before looking up nodes would leave only
    // 450 outlined.
    for (const FolderEntry& e : tab.reader->entries()) tab.selection.insert(e.name);
    harness.frames(1);
    ASSERT_EQ(app->dock.outlined.size(), kMaxOutlined);
    for (const NodePath& p : app->dock.outlined) {
        const ScanNode* n = node_at(*app->analysis.current.tree, p);
        ASSERT_TRUE(n);
        EXPECT_EQ(n->name.substr(n->name.size() - 4), ".bin");
    }
    EXPECT_EQ(dock_outline_paths(*app), app->dock.outlined);
    app->switch_workspace(Workspace::Analysis);
    // The outline belongs to the Files workspace. Storage Analysis draws from the same analysis
    // and must get an empty list.
    EXPECT_TRUE(dock_outline_paths(*app).empty());
    app->switch_workspace(Workspace::Files);
    // One selected item is the map's selection, not an outline.
    focus("f0007.bin");
    EXPECT_TRUE(app->dock.outlined.empty());
    EXPECT_EQ(app->analysis.view.selection, node("many/f0007.bin"));
}

// --- the summing worker ------------------------------------------------------------

// Waits for the worker's answer to `id` (ten seconds at most), checking on
// the way that the older request `stale` never answers.
std::optional<std::optional<FolderFacts>> answer_of(FactsWorker& worker, std::uint64_t id,
                                                    std::optional<std::uint64_t> stale = std::nullopt) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        // The old request is asked on each round, before the new one, so an answer that turns up
        // for it at any point of the wait fails the test.
        if (stale) {
            EXPECT_FALSE(worker.take(*stale));
        }
        // Two optionals lie inside each other. An empty outer one means no answer yet; an empty
        // inner one is an answer, saying that the path led to no node.
        if (auto got = worker.take(id)) return got;
        std::this_thread::sleep_for(1ms);
    }
    return std::nullopt;
}

TEST(DockFacts, AnOlderRequestNeverAnswers) {
    std::shared_ptr<const ScanNode> tree = share_tree(synthetic_tree(200'000));
    FactsWorker worker;
    const std::uint64_t first = worker.request(tree, {0}, nullptr);
    // Follows at once, while the walk for the first request may be waiting, running or done. In
    // each case the first number must stay without an answer.
    const std::uint64_t second = worker.request(tree, {1}, nullptr);
    auto got = answer_of(worker, second, first);
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->size, tree->children[1].size);
    // A path that leads nowhere answers with nothing.
    got = answer_of(worker, worker.request(tree, {99999}, nullptr));
    // The answer does arrive, though it is empty. A caller that waits for its request number
    // therefore isn't left waiting for good.
    ASSERT_TRUE(got);
    EXPECT_FALSE(*got);
}

TEST(DockFacts, ATreeLetGoMidWalkStaysAliveAndItsAnswerIsDropped) {
    auto tree = share_tree(synthetic_tree(300'000));
    // A weak pointer sees when the tree is destroyed without keeping it alive itself.
    std::weak_ptr<const ScanNode> watch = tree;
    FactsWorker worker;
    // The move empties `tree`, so from here on the request is what keeps the nodes alive. A copy
    // would hide a tree freed in the middle of a walk.
    const std::uint64_t first = worker.request(std::move(tree), {}, nullptr);
    // The analysis is replaced: the only holder left is the worker's request.
    auto other = share_tree(synthetic_tree(1'000));
    const std::uint64_t second = worker.request(other, {}, nullptr);
    auto got = answer_of(worker, second, first);
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->files, other->files);
    // The old tree is let go off this thread once nothing holds it.
    for (int i = 0; i < 2000 && !watch.expired(); ++i) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(watch.expired());
}

TEST_F(Dock, ANewFolderEveryFrameRunsOneWalkAtATimeAndThenStopsRepainting) {
    for (int i = 0; i < 20; ++i) write_file(dir.path() / fmt::format("d{:02}", i) / "f.bin", 100 + i);
    analyse(root());
    go(root());
    int most = 0;
    const int threads_before = FactsWorker::threads_alive();
    for (int i = 0; i < 100; ++i) {
        // Without its key the dock must work out its folder again in the next frame, so each of
        // the 100 rounds asks for facts.
        app->dock.key.reset();
        app->analysis.view.selection.reset();
        app->files.prefs.dock.follow = Follow::Pinned;
        app->files.prefs.dock.pinned = at(fmt::format("d{:02}", i % 20));
        harness.frames(1);
        // Sampled after each frame, keeping the highest count seen, so walks that pile up show
        // even if they are over by the end of the loop.
        most = std::max(most, FactsWorker::walks_running());
    }
    EXPECT_LE(most, 1);
    // A worker thread may start only with the first request, so a count that was 0 before the loop
    // may rise to 1.
    EXPECT_LE(FactsWorker::threads_alive(), std::max(threads_before, 1));
    ASSERT_TRUE(frames_until([&] { return !app->dock.facts_job; }));
    // The facts shown are the last folder's, never an earlier one's.
    EXPECT_EQ(app->dock.facts_node, node("d19"));
    // The last round is i = 99, and 99 % 20 = 19, so d19 is pinned last. Its file has 100 + 19 =
    // 119 bytes.
    EXPECT_EQ(app->dock.facts.size, 119u);
    harness.frames(2);
    // Forgets the repaints asked for while facts were being worked, so only the five idle frames
    // are judged. None of them may ask for another frame in 60 ms.
    harness.clear_repaints();
    harness.frames(5);
    for (auto d : harness.repaint_delays()) EXPECT_NE(d, 60ms);
}

// Back at the folder whose facts are shown while another folder's are still
// being worked: that answer, once it comes, doesn't replace them.
TEST_F(Dock, BackAtTheFolderShownWhileAnothersFactsAreWorkedItKeepsItsOwn) {
    for (int i = 0; i < 2; ++i) write_file(dir.path() / fmt::format("d{:02}", i) / "f.bin", 100 + i);
    analyse(root());
    go(root());
    // Only sets the wish; the dock acts on it in the next frame. The key is reset so that frame
    // can't take the folder as unchanged.
    const auto pin = [&](const std::string& name) {
        app->dock.key.reset();
        app->files.prefs.dock.follow = Follow::Pinned;
        app->files.prefs.dock.pinned = at(name);
    };
    pin("d00");
    ASSERT_TRUE(frames_until([&] { return !app->dock.facts_job && app->dock.facts_node == node("d00"); }));
    // The next walk waits at its start until it is let go. The state is
    // shared with the hook, which may still be returning when the test ends.
    struct Gate {
        // Inside this test this type hides the outer Gate. One mutex guards the three flags:
        // `started` says the walk has reached the hook, `let_go` frees it, and `answered` says it
        // is over.
        std::mutex m;
        std::condition_variable changed;
        bool started = false;
        bool let_go = false;
        bool answered = false;
    };
    auto gate = std::make_shared<Gate>();
    // The hook is called with true as a walk starts and with false once it has answered. It holds
    // its own shared pointer to the gate.
    FactsWorker::set_walk_hook([gate](bool starting) {
        std::unique_lock guard(gate->m);
        if (starting) {
            gate->started = true;
            gate->changed.notify_all();
            // Holds the walk here. Waiting gives up the mutex, so the test can take it to read
            // `started` and set `let_go`.
            gate->changed.wait(guard, [&] { return gate->let_go; });
        } else {
            gate->answered = true;
            gate->changed.notify_all();
        }
    });
    // Pinned only after the hook is in place, so it is the walk for d01 that gets held.
    pin("d01");
    harness.frames(1);
    {
        std::unique_lock guard(gate->m);
        ASSERT_TRUE(gate->changed.wait_for(guard, 10s, [&] { return gate->started; }));
    }
    // The dock already shows the facts of d00, so it is back at a folder it can serve while the
    // walk for d01 is still held.
    pin("d00");
    harness.frames(1);
    {
        std::unique_lock guard(gate->m);
        gate->let_go = true;
        gate->changed.notify_all();
        // wait_for gives up the guard while it sleeps; otherwise the walk could neither see
        // `let_go` nor set `answered`.
        ASSERT_TRUE(gate->changed.wait_for(guard, 10s, [&] { return gate->answered; }));
    }
    // The hook is set on the class, not on one worker, so it would stay in force for later tests
    // if it weren't taken out.
    FactsWorker::set_walk_hook(nullptr);
    harness.frames(3);
    EXPECT_FALSE(app->dock.facts_job);
    EXPECT_EQ(app->dock.facts_node, node("d00"));
    // d00 holds 100 bytes and d01 holds 101, so this number tells whose facts are shown even
    // though both folders look alike.
    EXPECT_EQ(app->dock.facts.size, 100u);
}

// --- the change check and the status words ------------------------------------------

TEST(DockChange, ListingDiffersByTheRules) {
    ScanNode folder;
    folder.is_dir = true;
    ScanNode file;
    file.name = "f.txt";
    file.size = 10;
    ScanNode sub;
    sub.name = "sub";
    sub.is_dir = true;
    // Unlike the 0 that the listings below give for this folder. The row "same" still counts as
    // unchanged, which shows that folder sizes are not compared.
    sub.size = 999;
    folder.children = {file, sub};
    const std::int64_t ref = 1'000'000;
    auto entry = [](std::string name, std::uint64_t size, std::int64_t t, bool dir) {
        FolderEntry e;
        e.name = std::move(name);
        e.size = size;
        e.modified = t;
        e.is_dir = dir;
        return e;
    };
    struct Case {
        const char* what;
        EntryList entries;
        std::int64_t reference;
        bool changed;
    };
    // A missing name, another kind or another file size counts at once, whatever the times say.
    // Times count only when they lie more than 2 seconds after the reference, and an added item
    // shows only through its time. A time or a reference of 0 turns the time rule off.
    const Case cases[] = {
        {"same", {entry("f.txt", 10, ref, false), entry("sub", 0, ref, true)}, ref, false},
        {"empty listing", {}, ref, true},
        {"file gone", {entry("sub", 0, ref, true)}, ref, true},
        {"size changed, time kept", {entry("f.txt", 11, ref, false), entry("sub", 0, ref, true)}, ref, true},
        {"case-only rename", {entry("F.txt", 10, ref, false), entry("sub", 0, ref, true)}, ref, true},
        {"file become a folder", {entry("f.txt", 0, ref - 100, true), entry("sub", 0, ref, true)}, ref, true},
        {"folder become a file", {entry("f.txt", 10, ref, false), entry("sub", 999, ref - 100, false)}, ref, true},
        {"written 2 s after", {entry("f.txt", 10, ref + 2, false), entry("sub", 0, ref, true)}, ref, false},
        {"written 3 s after", {entry("f.txt", 10, ref + 3, false), entry("sub", 0, ref, true)}, ref, true},
        {"an added item, new", {entry("f.txt", 10, ref, false), entry("sub", 0, ref, true), entry("n", 1, ref + 60, false)},
         ref, true},
        {"no time given", {entry("f.txt", 10, 0, false), entry("sub", 0, 0, true), entry("n", 1, 0, false)}, ref, false},
        {"no analysis time", {entry("f.txt", 10, ref + 99, false), entry("sub", 0, ref, true)}, 0, false},
        {"time far in the future", {entry("f.txt", 10, INT64_MAX, false), entry("sub", 0, ref, true)}, INT64_MAX - 1,
         false},
    };
    // In the last row both times are at the top of the range, where adding the 2 seconds to the
    // reference would overflow. They differ by 1, so nothing has changed.
    for (const Case& c : cases) EXPECT_EQ(listing_differs(c.entries, folder, c.reference), c.changed) << c.what;
}

TEST(DockChange, ReferenceTimeTakesTheNewestRefreshAbove) {
    // The result is the larger of the base time and the newest refresh at the folder or above it.
    // /d/a/x takes 500 from /d/a, not 900 from /d/ab, which only shares its first letters;
    // /d/a/b/c takes 700 over 500.
    const std::vector<std::pair<std::string, std::uint64_t>> refreshed{{"/d/a", 500}, {"/d/a/b", 700}, {"/d/ab", 900}};
    EXPECT_EQ(reference_time(100, refreshed, "/d"), 100);
    EXPECT_EQ(reference_time(100, refreshed, "/d/a/x"), 500);
    EXPECT_EQ(reference_time(100, refreshed, "/d/a/b/c"), 700);
    EXPECT_EQ(reference_time(1000, refreshed, "/d/a/b"), 1000);
}

TEST_F(Dock, RealChangesOnDiskTurnTheWordToChanged) {
    analyse(root());
    go(root());
    EXPECT_EQ(status(), "Analysed");
    // A file's size changed with its time kept.
    sh("cp -p " + q(at("note.txt")) + " " + q(at("ref.stamp")) + " && truncate -s 99 " + q(at("note.txt")) +
       " && touch -r " + q(at("ref.stamp")) + " " + q(at("note.txt")) + " && rm " + q(at("ref.stamp")));
    // The word is judged from the tab's listing, so the folder has to be listed afresh first. Only
    // the size gives the change away, 10 bytes in the analysis against 99 now, as the old time was
    // put back.
    relist(root());
    EXPECT_EQ(status(), "Changed since analysis");
    EXPECT_EQ(status_hover(true, false).substr(0, 21), "Items here were added");
    // Pinned never reads changed.
    app->files.prefs.dock.follow = Follow::Pinned;
    app->files.prefs.dock.pinned = root();
    // status() draws a frame itself, so the new follow mode is already in force when the word is
    // read.
    EXPECT_EQ(status(), "Analysed");
    app->files.prefs.dock.follow = Follow::Folder;
    EXPECT_EQ(status(), "Changed since analysis");
}

TEST_F(Dock, DeletionsCaseRenamesAndKindChangesAreChanges) {
    struct Step {
        const char* what;
        std::string command;
    };
    // No step leaves a fresh time on the item: a deleted file has none, mv keeps the old one and
    // the new folder is set back to 2001. The change must be found by name or kind.
    const Step steps[] = {
        {"deleted file", "rm " + q(at("note.txt"))},
        {"case-only rename", "mv " + q(at("note.txt")) + " " + q(at("NOTE.txt"))},
        {"file replaced by an old folder", "rm " + q(at("note.txt")) + " && mkdir " + q(at("note.txt")) +
                                               " && touch -d '2001-01-01' " + q(at("note.txt"))},
    };
    for (const Step& s : steps) {
        // Each round starts from the same state, with a note.txt of 10 bytes dated 2001 and no
        // NOTE.txt left over from the rename, and only then makes its analysis.
        write_file(dir.path() / "note.txt", 10);
        sh("touch -d '2001-01-01' " + q(at("note.txt")));
        std::error_code ec;
        fs::remove(dir.path() / "NOTE.txt", ec);
        analyse(root());
        relist(root());
        // Without this check, a folder that read as changed from the start would let the step pass
        // without having been noticed.
        EXPECT_EQ(status(), "Analysed") << s.what;
        sh(s.command);
        relist(root());
        EXPECT_EQ(status(), "Changed since analysis") << s.what;
        // The last step leaves a folder under this name, so it is removed in a way that takes a
        // file or a folder.
        fs::remove_all(dir.path() / "note.txt", ec);
    }
}

// What the program itself does to the analysed folders (a delete, a new
// folder, a rename) is in the tree already: the word stays Analysed, for
// the folder it happened in and for the one that holds it; a change from
// outside still turns it.
TEST_F(Dock, TheProgramsOwnChangesLeaveTheWordAnalysed) {
    // Dates everything back to 2001, because the analysis time is moved back by 100 seconds below.
    // Files just written by SetUp would then count as newer than the analysis.
    sh("find " + q(dir.path()) + " -exec touch -d '2001-01-01' {} +");
    analyse(root());
    // An analysis made a while ago: what changes now is later than it.
    app->analysis.current.analysed_at -= 100;
    go(root());
    ASSERT_EQ(status(), "Analysed");
    const struct {
        const char* what;
        std::function<void()> start;
        std::vector<std::string> folders;  // where the word is read
    } steps[] = {
        {"delete",
         [&] {
             request_delete(*app, DeleteRequest{{at("a/x.bin")}, 1000, 1, false, true, ItemCommand::DeletePermanently});
             confirm_delete(*app);
         },
         {root(), at("a")}},
        {"new folder", [&] { start_new_folder(*app, at("a/sub")); }, {at("a"), at("a/sub")}},
        {"rename",
         [&] {
             // The job's function captures its own copy of the path, as it can still run after
             // this step's lambda has returned.
             start_local_job(*app, "Renaming", [target = at("b/y.txt")](std::shared_ptr<OpSteps> steps, JobContext c) {
                 rename_job(target, "z.txt", std::move(steps), std::move(c));
             });
         },
         {root(), at("b")}},
    };
    for (const auto& step : steps) {
        step.start();
        ASSERT_TRUE(frames_until([&] { return !app->ops.running; })) << step.what;
        for (const std::string& folder : step.folders) {
            // Both views are needed. Adding or removing an entry gives the folder itself a new
            // time, which shows in the listing of the folder above.
            relist(folder);
            EXPECT_EQ(status(), "Analysed") << step.what << " seen from " << folder;
        }
    }
    // Proves that the rename really took place; had it done nothing, the word would have stayed
    // Analysed as well.
    EXPECT_TRUE(fs::exists(at("b/z.txt")));
    // From outside.
    sh("touch " + q(at("big.iso")));
    relist(root());
    EXPECT_EQ(status(), "Changed since analysis");
}

TEST_F(Dock, AScanWithAMinimumSizeReadsAnalysedWithFilters) {
    // note.txt has 10 bytes, so the scan leaves it out while the listing still shows it. That
    // difference must read as a filter and not as a change.
    app->settings.min_file_size = 100;
    analyse(root());
    go(root());
    EXPECT_EQ(status(), "Analysed with filters");
    EXPECT_EQ(status_hover(false, true).substr(0, 36), "The scan skipped small or old files ");
}

TEST(DockStatusWords, FirstRuleThatApplies) {
    // The rows take the reasons away one by one. Changed and filtered are both true at first, so
    // each row shows which rule wins over them: no folder, scanning, not analysed, then changed
    // before filtered.
    const auto node = DockTarget::at({});
    EXPECT_EQ(dock_status_of(false, std::nullopt, true, true), DockStatus::NoFolder);
    EXPECT_EQ(dock_status_of(true, node, true, true), DockStatus::Scanning);
    EXPECT_EQ(dock_status_of(false, DockTarget::not_analysed(), true, true), DockStatus::NotAnalysed);
    EXPECT_EQ(dock_status_of(false, node, true, true), DockStatus::Changed);
    EXPECT_EQ(dock_status_of(false, node, false, true), DockStatus::Filtered);
    EXPECT_EQ(dock_status_of(false, node, false, false), DockStatus::Analysed);
    EXPECT_EQ(status_hover(false, false), "");
}

// --- the filter line -----------------------------------------------------------------

TEST(DockFilter, Descriptions) {
    FilterSpec none;
    EXPECT_TRUE(describe_filter(none, false, FilterMode::Only).parts.empty());
    FilterDescription dupes = describe_filter(none, true, FilterMode::Only);
    // Duplicates alone keep the layout even in Only mode. Once other filters are set as well, the
    // text below says that the map is built from the matching files.
    EXPECT_EQ(dupes.text(), "duplicates only: other files are blanked out, the layout is kept");
    FilterSpec all;
    // The categories are joined as bits, so the order written here is lost. The text has an order
    // of its own, with Audio before Video.
    all.categories = category_bit(FileCategory::Video) | category_bit(FileCategory::Audio) | category_bit(FileCategory::Other);
    auto pattern = std::make_shared<Pattern>();
    // The blanks around the pattern must not reach the text, which shows "*.exr" alone.
    pattern->text = "  *.exr \t";
    all.pattern = pattern;
    all.min_size = 1'048'576;
    // Smaller than the minimum on purpose: the description states both limits as they are set and
    // doesn't check that they fit together.
    all.max_size = 2'048;
    const FilterDescription d = describe_filter(all, true, FilterMode::Only);
    EXPECT_EQ(d.text(), fmt::format("\U0001F3B5 Audio, \U0001F3AC Video, Other \u00B7 Custom: *.exr \u00B7 larger than {} "
                                    "\u00B7 smaller than {} \u00B7 duplicates only: the map is built from matching "
                                    "files only",
                                    format_size(1'048'576), format_size(2'048)));
    EXPECT_FALSE(describe_filter(all, false, FilterMode::Highlight).only);
}

TEST_F(Dock, ClearFilterKeepsTheModeAndTheLineGoesNextFrame) {
    analyse(root());
    go(root());
    app->analysis.custom.prefs.mode = FilterMode::Only;
    app->analysis.side.dupes_only = true;
    app->analysis.side.spotlight = std::make_shared<NodePathSet>();
    // The smallest file has 10 bytes, so this filter is on without leaving out a single file.
    app->analysis.custom.filter.min_size = 5;
    harness.frames(2);
    const auto names = drawn();
    // Compares only the start of the name, since the description of the filter follows it.
    EXPECT_TRUE(std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.rfind("dock:filtered:", 0) == 0; }));
    click("dock:clear-filter");
    EXPECT_FALSE(app->analysis.side.dupes_only);
    EXPECT_EQ(app->analysis.custom.filter.min_size, 0u);
    EXPECT_EQ(app->analysis.custom.prefs.mode, FilterMode::Only);
    const auto after = drawn();
    EXPECT_FALSE(std::any_of(after.begin(), after.end(), [](const std::string& n) { return n.rfind("dock:filtered:", 0) == 0; }));
}

// --- the toolbar ------------------------------------------------------------------------

TEST_F(Dock, PinningPinsTheFolderShownAtThatMoment) {
    analyse(root());
    go(at("a"));
    choose_follow(*app, Follow::Pinned);
    harness.frames(1);
    EXPECT_EQ(app->files.prefs.dock.pinned, at("a"));
    EXPECT_TRUE(drew("dock:pin"));
    go(at("b"));
    EXPECT_EQ(app->dock.folder, at("a"));  // the map stays
    // Following the folder again first makes the dock show "b". Pinning takes the folder the dock
    // shows, so without this step it would pin "a" again.
    choose_follow(*app, Follow::Folder);
    harness.frames(1);
    EXPECT_EQ(app->dock.folder, at("b"));
    choose_follow(*app, Follow::Pinned);
    harness.frames(1);
    EXPECT_EQ(app->files.prefs.dock.pinned, at("b"));
    // The root has no last part to take as a name, so it is shown whole. Below, the slash at the
    // end is dropped before the name is taken.
    EXPECT_EQ(pin_label("/"), "\U0001F4CC /");
    EXPECT_EQ(pin_label("/data/Photos/"), "\U0001F4CC Photos");
}

TEST_F(Dock, TheDocksSunburstLeavesStorageAnalysisAlone) {
    analyse(root());
    go(root());
    app->analysis.treemap.sunburst = false;
    // Set opposite to Storage Analysis's own switch, and tried both ways round. A dock that wrote
    // its choice into the shared treemap state and left it there would fail in one of the two.
    app->files.prefs.dock.sunburst = true;
    harness.frames(2);
    EXPECT_FALSE(app->analysis.treemap.sunburst);
    // The mark must be off again between frames, or Storage Analysis would draw its map as if it
    // were in the dock.
    EXPECT_FALSE(app->analysis.treemap.in_dock);
    app->analysis.treemap.sunburst = true;
    app->files.prefs.dock.sunburst = false;
    harness.frames(2);
    EXPECT_TRUE(app->analysis.treemap.sunburst);
}

TEST_F(Dock, AMapSelectionPicksTheListItemAndAMapFolderMovesTheList) {
    analyse(root());
    go(root());
    harness.frames(2);
    // As a click on the file tile three levels down does.
    app->analysis.view.selection = node("a/sub/deep/f.dat");
    harness.frames(1);
    // The list shows the root's items, so it can't select f.dat itself. It picks "a", the item on
    // the way down to the file.
    EXPECT_EQ(app->files.tab().selection, std::set<std::string>{"a"});
    EXPECT_EQ(app->files.tab().focused_name, "a");
    EXPECT_EQ(app->analysis.view.selection, node("a/sub/deep/f.dat"));  // the tile stays selected
    // As a double click on a folder tile does.
    app->analysis.view.focus = *node("b");
    harness.frames(2);
    EXPECT_EQ(app->files.tab().place(), Location::folder(at("b")));
    // Going back works only if the move started from the map left an entry in the tab's history.
    app->files.go_back();
    settle();
    EXPECT_EQ(app->files.tab().place(), Location::folder(root()));
    // Under Pinned the pin moves and the list stays.
    choose_follow(*app, Follow::Pinned);
    settle();
    app->analysis.view.focus = *node("a");
    harness.frames(2);
    EXPECT_EQ(app->files.prefs.dock.pinned, at("a"));
    // The tab was at the root before the pin moved from there to "a", so a list that followed the
    // map would show up here.
    EXPECT_EQ(app->files.tab().place(), Location::folder(root()));
}

TEST_F(Dock, ARightClickOnATileOpensItsMenuAndAPressTakesTheKeys) {
    analyse(root());
    go(root());
    ASSERT_TRUE(frames_until([&] { return !app->dock.facts_job; }));
    harness.frames(3);
    auto map = rect_of("dock:map");
    ASSERT_TRUE(map);
    ASSERT_TRUE(app->files.lists_have_keys);
    // The largest item, big.iso, fills the map's left part.
    const float x = map->min_x + map->width() * 0.2f, y = (map->min_y + map->max_y) / 2;
    // The last argument is the mouse button, where 1 is the right one in ImGui's count.
    harness.click(x, y, 1);
    harness.frames(1);
    EXPECT_FALSE(app->files.lists_have_keys);
    ASSERT_TRUE(app->dock.menu_node);
    EXPECT_EQ(*app->dock.menu_node, *node("big.iso"));
    click("dock:tile-open");  // "Show in List"
    harness.frames(2);
    // The root is already the folder shown, so showing the item in the list changes only the
    // selection.
    EXPECT_EQ(app->files.tab().place(), Location::folder(root()));
    EXPECT_EQ(app->files.tab().selection, std::set<std::string>{"big.iso"});
}

TEST_F(Dock, TheLegendShowsTheShownFoldersTypesAndTogglesTheHighlight) {
    analyse(root());
    go(root());
    ASSERT_TRUE(frames_until([&] { return !app->dock.facts_job; }));
    // The name is built with the program's own function from the type and its total of 20000
    // bytes, so the test doesn't depend on how sizes are written.
    const std::string iso = "dock:chip:" + legend_chip_text("iso", 20000);
    ASSERT_TRUE(drew(iso));
    click(iso);
    EXPECT_EQ(app->analysis.view.highlight_ext, "iso");
    EXPECT_TRUE(drew("dock:legend-clear"));
    // The second click on the same chip takes the highlight off again.
    click(iso);
    EXPECT_FALSE(app->analysis.view.highlight_ext);
    EXPECT_EQ(legend_chip_text("", 10), "(none)  " + format_size(10));
    app->analysis.colour_mode = ColourMode::Age;
    EXPECT_FALSE(drew(iso));
    // The two values fit half of the height beyond 140 points, (400 - 140) / 2 = 130, with 4 left
    // where that would be 0.
    EXPECT_FLOAT_EQ(placeholder_top_space(140), 4.0f);
    EXPECT_FLOAT_EQ(placeholder_top_space(400), 130.0f);
}

// --- the analyse buttons ----------------------------------------------------------------

TEST(DockButtons, LabelsSayWhatAClickDoes) {
    const auto look = analyse_look(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(look.label, "\u26A1 Analyse");
    EXPECT_FALSE(look.enabled);
    EXPECT_EQ(look.hover, "Open a folder or drive to analyse it");
    // A folder under the root the tree does not hold still refreshes.
    EXPECT_EQ(analyse_look(std::string("/d/new"), std::string("/d"), std::nullopt).label, "\u27F3 Refresh Analysis");
    // "/dx" begins with the same letters as "/d" but isn't inside it. The comparison has to
    // respect the slash, or this would offer a refresh.
    EXPECT_EQ(analyse_look(std::string("/dx"), std::string("/d"), std::nullopt).label, "\u26A1 Analyse Folder");
    EXPECT_EQ(analyse_look(std::string("/dx"), std::string("/d"), std::nullopt).hover,
              "Scan /dx and show where its space goes, while you keep browsing");
    // A running scan comes first: the same folder without it would be offered an analysis.
    const auto cancel = analyse_look(std::string("/d"), std::nullopt, ScanFacts{"/d", false});
    EXPECT_EQ(cancel.label, "\u25A0 Cancel Scan");
    EXPECT_TRUE(cancel.enabled);
    EXPECT_EQ(cancel.hover, "Stop scanning /d");
    const auto cancelling = analyse_look(std::string("/d"), std::nullopt, ScanFacts{"/d", true});
    EXPECT_EQ(cancelling.label, "Cancelling\u2026");
    EXPECT_FALSE(cancelling.enabled);
    // Narrow labels keep only the symbol in front. "Cancelling…" has no symbol, so it stays whole.
    for (auto [label, narrow] : {std::pair{"\u26A1 Analyse Folder", "\u26A1"}, {"\u27F3 Refresh Analysis", "\u27F3"},
                                 {"\u25A0 Cancel Scan", "\u25A0"}, {"Cancelling\u2026", "Cancelling\u2026"}})
        EXPECT_EQ(narrow_label(label), narrow);
    EXPECT_TRUE(toolbar_narrow(999));
    EXPECT_FALSE(toolbar_narrow(1000));
}

// A refresh of the whole analysis whose listing of "b" waits for the gate.
std::shared_ptr<Gate> held_refresh(App& app, gui::Harness& harness, const std::string& root, const std::string& held) {
    auto gate = std::make_shared<Gate>();
    // The function keeps its own copies of the path and the gate, since the scan goes on after
    // this helper has returned. It stays set on the app, but a gate once opened lets later scans
    // straight through.
    app.analysis.adjust_options = [held, gate](ScanOptions& o) {
        o.lister = [held, gate](const std::string& p) {
            // Only the one folder waits; the others are listed from disk as usual, so the walk
            // gets as far as it can.
            if (p == held) gate->wait();
            return platform::list_folder(p);
        };
    };
    analyse_folder(app, root);
    // Until the walk waits at the gate, with its count standing still.
    std::uint64_t seen = UINT64_MAX;
    testing::frames_until([&] { harness.frame(); }, [&] {
        if (!app.analysis.scan) return true;
        const std::uint64_t now = app.analysis.scan->progress->files.load();
        const bool still = now == seen;
        seen = now;
        if (still) std::this_thread::sleep_for(20ms);
        // Asks twice, once against the frame before and once after a pause of 20 ms, so that a
        // walk that is merely slow between two frames isn't taken for one at the gate.
        return still && app.analysis.scan->progress->files.load() == now;
    }, 5000ms);
    // The caller must release the gate before it waits for the scan to end, as the walk can't
    // finish until then.
    return gate;
}

TEST_F(Dock, TheChipsMenuLeadsToStorageAnalysis) {
    analyse(root());
    go(root());
    auto gate = held_refresh(*app, harness, root(), at("b"));
    ASSERT_TRUE(app->analysis.scanning());
    // The chip is there only while work runs in the background, which is why the scan is held at
    // the gate for the clicks.
    click("jobs-chip");
    EXPECT_TRUE(drew("jobs:show-analysis"));
    click("jobs:show-analysis");
    EXPECT_EQ(app->workspace(), Workspace::Analysis);
    gate->release();
    ASSERT_TRUE(frames_until([&] { return !app->analysis.scan; }, 10s));
}

TEST_F(Dock, CancelScanTurnsCancellingUntilTheScanEnds) {
    analyse(root());
    go(root());
    auto gate = held_refresh(*app, harness, root(), at("b"));
    ASSERT_TRUE(app->analysis.scanning());
    EXPECT_EQ(analyse_look(*app).label, "\u25A0 Cancel Scan");
    EXPECT_EQ(status(), "Scanning");
    EXPECT_TRUE(drew("dock:scan-card"));
    const auto lines = jobs_chip_lines(*app);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 11), "Refreshing ");
    click("dock:analyse");
    // Cancelling only raises a flag. The walk is still stuck at the gate and can't look at it, so
    // the scan stays in place and the label has time to be read.
    EXPECT_TRUE(app->analysis.scan->progress->cancel.load());
    EXPECT_EQ(analyse_look(*app).label, "Cancelling\u2026");
    EXPECT_FALSE(analyse_look(*app).enabled);
    gate->release();
    ASSERT_TRUE(frames_until([&] { return !app->analysis.scan; }, 10s));
    EXPECT_EQ(analyse_look(*app).label, "\u27F3 Refresh Analysis");
    EXPECT_FALSE(drew("jobs-chip"));
    EXPECT_EQ(app->analysis.current.root_path, root());  // the cancelled refresh changed nothing
}

TEST(DockChip, TextsAreCutAtSixtyCharacters) {
    EXPECT_EQ(jobs_chip_text({}), "");
    EXPECT_EQ(jobs_chip_text({"Scanning /c \u00B7 10 files", "Finding duplicates"}), "Scanning /c \u00B7 10 files and 1 more");
    const std::string sixty(60, 'a');
    // Sixty characters exactly are left whole. The next one up loses its last character to the
    // ellipsis.
    EXPECT_EQ(jobs_chip_text({sixty}), sixty);
    EXPECT_EQ(jobs_chip_text({sixty + "b"}), sixty + "\u2026");
    // Characters, not bytes: 61 two-byte letters keep 60 of them.
    std::string wide;
    for (int i = 0; i < 61; ++i) wide += "\u00E9";
    // Each letter takes two bytes, so sixty of them are the first 120 bytes. A cut at 60 bytes
    // would keep only thirty.
    EXPECT_EQ(jobs_chip_text({wide}), wide.substr(0, 120) + "\u2026");
}

TEST_F(Dock, TheToolbarTogglesTheDockAndNarrowsBelowAThousandPoints) {
    app->files.prefs.dock.open = false;
    harness.frames(1);
    click("dock-toggle");
    EXPECT_TRUE(app->files.prefs.dock.open);
    click("dock:hide");
    EXPECT_FALSE(app->files.prefs.dock.open);
    // The dock was just hidden, and its maximise button is drawn only while it is open.
    click("dock-toggle");
    click("dock:maximise");
    EXPECT_TRUE(app->files.prefs.dock.maximised);
    EXPECT_TRUE(drew("dock:restore"));
    // Below 1000 points the toolbar's toggle and analyse button show their
    // symbols only; the dock's own analyse button keeps its whole label.
    go(root());
    // Measured before the window shrinks, as each call draws a frame at the present size.
    const auto wide_toggle = rect_of("dock-toggle"), wide_analyse = rect_of("analyse"), wide_dock = rect_of("dock:analyse");
    harness.resize(999, 820);
    harness.frames(2);
    const auto toggle = rect_of("dock-toggle"), analyse = rect_of("analyse"), dock = rect_of("dock:analyse");
    ASSERT_TRUE(wide_toggle && wide_analyse && wide_dock && toggle && analyse && dock);
    // A margin of 30 points means that the words are gone, and not that the button came out
    // slightly narrower.
    EXPECT_LT(toggle->width(), wide_toggle->width() - 30);
    EXPECT_LT(analyse->width(), wide_analyse->width() - 30);
    EXPECT_FLOAT_EQ(dock->width(), wide_dock->width());
}

TEST_F(Dock, InASmallWindowTheToolbarAndTheInformationLineOverlapNothing) {
    // A long folder name makes "largest folder …" wide.
    write_file(dir.path() / "a folder with a rather long name for the line" / "z.bin", 9000);
    analyse(root());
    go(root());
    auto overlap = [](const Rect& a, const Rect& b) {
        // Half a point of slack lets neighbours touch, or meet in a rounded edge, without counting
        // as overlapping.
        return a.min_x < b.max_x - 0.5f && b.min_x < a.max_x - 0.5f && a.min_y < b.max_y - 0.5f && b.min_y < a.max_y - 0.5f;
    };
    for (Theme theme : {Theme::Dark, Theme::Light}) {
        SCOPED_TRACE(theme == Theme::Dark ? "dark" : "light");
        app->settings.theme = theme;
        for (auto [width, height] : {std::pair{1280.0f, 820.0f}, {700.0f, 450.0f}}) {
            SCOPED_TRACE(::testing::Message() << width << " x " << height);
            harness.resize(width, height);
            harness.frames(3);
            drawn();
            std::vector<gui::DrawnControl> dock;
            for (const auto& c : harness.draw_log().from(gui::DrawSource::Toolbar))
                if (c.text.rfind("dock:", 0) == 0 || c.text.rfind("analysed ", 0) == 0) dock.push_back(c);
            // Makes sure that the controls are there at all. One left out for lack of room would
            // overlap nothing and pass the checks below.
            for (const char* name : {"dock:analyse", "dock:colour", "dock:zoom", "dock:hide", "dock:largest-folder"})
                EXPECT_TRUE(std::any_of(dock.begin(), dock.end(), [&](const auto& c) { return c.text == name; })) << name;
            ASSERT_TRUE(std::any_of(dock.begin(), dock.end(), [](const auto& c) { return c.text.rfind("analysed ", 0) == 0; }));
            for (std::size_t i = 0; i < dock.size(); ++i) {
                EXPECT_LE(dock[i].rect.max_x, width + 0.5f) << dock[i].text;
                // Starts after i, so each pair is compared once and no control is compared with
                // itself.
                for (std::size_t j = i + 1; j < dock.size(); ++j)
                    EXPECT_FALSE(overlap(dock[i].rect, dock[j].rect)) << dock[i].text << " and " << dock[j].text;
            }
        }
    }
}

}  // namespace
}  // namespace quill
