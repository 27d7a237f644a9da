// The scan's life in the window through the headless harness: what the
// page still holds of a scan once its finished tree is installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "app/app.hpp"
#include "app/analysis/lifecycle.hpp"
#include "app/commands/fileops.hpp"
#include "app/frames_until.hpp"
#include "gui/harness.hpp"
#include "support/main_support.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_bytes(const fs::path& p, std::size_t bytes) { testing_support::write_file(p, std::string(bytes, 'x')); }

// The live folder of that name below `folder`, once the walk has put it there.
std::shared_ptr<LiveNode> live_child(LiveNode& folder, std::string_view name) {
    std::lock_guard guard(folder.lock);
    for (const auto& sub : folder.subfolders)
        if (sub->name == name) return sub;
    return nullptr;
}

// Every folder path of a tree, the root's included.
void folder_paths(const ScanNode& node, NodePath& path, std::set<NodePath>& out) {
    if (!node.is_dir) return;
    out.insert(path);
    for (std::uint32_t i = 0; i < node.children.size(); ++i) {
        path.push_back(i);
        folder_paths(node.children[i], path, out);
        path.pop_back();
    }
}

// A scan held in the middle while the scanning view shows two open folders
// and their remembered rows: once the result is installed, nothing of the
// live tree stays behind, and the installed tree shows every entry.
TEST(ScanLifecycle, TheLiveTreeIsLetGoOnceTheFinishedTreeIsInstalled) {
    for (const char* v : {"VORNIK_SYNTHETIC", "VORNIK_FILTER", "VORNIK_FILTER_ONLY"}) ::unsetenv(v);
    testing::TempFolder dir("quill-lc");
    write_bytes(dir.path() / "a" / "one.bin", 100);
    write_bytes(dir.path() / "a" / "b" / "two.txt", 20);
    write_bytes(dir.path() / "a" / "b" / "three.txt", 30);
    write_bytes(dir.path() / "c" / "four.dat", 4);
    write_bytes(dir.path() / "five.bin", 5);

    gui::Harness h;
    auto app = App::create(AppStart{});
    app->admin.prompt_pending = false;
    app->settings.live_tree = true;
    app->switch_workspace(Workspace::Analysis);
    h.set_app(app.get());
    AnalysisPage& page = analysis_page(*app);

    // The listing of a/b waits until the test lets it go.
    std::promise<void> go;
    std::shared_future<void> gone_ahead = go.get_future().share();
    const std::string held = (dir.path() / "a" / "b").string();
    page.adjust_options = [held, gone_ahead](ScanOptions& options) {
        options.lister = [held, gone_ahead](const std::string& folder) {
            if (folder == held) gone_ahead.wait();
            return platform::list_folder(folder);
        };
    };
    app->analysis.scan_text = dir.str();
    start_scan(*app);
    ASSERT_TRUE(page.scan);

    std::shared_ptr<LiveNode> root = page.scan->root;
    std::shared_ptr<LiveNode> a, b;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!(a && (b = live_child(*a, "b"))) && std::chrono::steady_clock::now() < deadline) {
        if (!a) a = live_child(*root, "a");
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(b);
    // Folder a opened in the scanning view beside the root.
    page.live_open.emplace(a.get(), a);
    h.frames(2);
    ASSERT_TRUE(page.scan);
    EXPECT_TRUE(page.live_rows_cache.contains(root.get()));
    EXPECT_TRUE(page.live_rows_cache.contains(a.get()));
    const std::weak_ptr<LiveNode> live[] = {root, a, b};
    root.reset();
    a.reset();
    b.reset();

    go.set_value();
    while (page.scan && std::chrono::steady_clock::now() < deadline) {
        h.frame();
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(page.scan);
    ASSERT_TRUE(app->analysis.current.tree);
    EXPECT_TRUE(page.live_open.empty());
    EXPECT_TRUE(page.live_rows_cache.empty());
    // The live folders go on a thread of their own, soon after.
    const auto freed = [&] {
        return std::all_of(std::begin(live), std::end(live), [](const auto& w) { return w.expired(); });
    };
    while (!freed() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(freed());

    // Every entry is there, and the tree panel lists each with every folder open.
    const ScanNode& tree = *app->analysis.current.tree;
    EXPECT_EQ(tree.files, 5u);
    EXPECT_EQ(tree.size, 159u);
    NodePath path;
    std::set<NodePath> folders;
    folder_paths(tree, path, folders);
    EXPECT_EQ(folders.size(), 4u);
    page.view.expanded = folders;
    std::vector<NodePath> rows;
    page.visible_tree_rows(tree, path, rows);
    EXPECT_EQ(rows.size(), 9u);
    h.frame();
}

// A folder that isn't there starts no scan: the page says so and keeps
// what it shows (the start page, or the analysis on show), also for a
// path that runs through a file.
TEST(ScanLifecycle, AFolderThatIsntThereIsSaidAndNothingIsScanned) {
    testing::TempFolder dir("quill-lc-missing");
    write_bytes(dir.path() / "file.txt", 10);
    gui::Harness h;
    auto app = App::create(AppStart{});
    app->admin.prompt_pending = false;
    app->switch_workspace(Workspace::Analysis);
    h.set_app(app.get());
    AnalysisPage& page = analysis_page(*app);
    const std::string missing[] = {(dir.path() / "gone").string(), (dir.path() / "file.txt" / "sub").string()};
    for (const std::string& path : missing) {
        app->analysis.scan_text = path;
        start_scan(*app);
        EXPECT_FALSE(page.scan) << path;
        ASSERT_TRUE(app->ops.status) << path;
        EXPECT_EQ(app->ops.status->text, path + " doesn't exist");
        EXPECT_TRUE(app->ops.status->error);
        h.frame();
        EXPECT_FALSE(app->analysis.current.tree) << path;  // still the start page
    }
    // After an analysis: it stays on show.
    app->analysis.scan_text = dir.str();
    start_scan(*app);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (page.scan && std::chrono::steady_clock::now() < deadline) h.frame();
    ASSERT_TRUE(app->analysis.current.tree);
    const auto shown = app->analysis.current.tree;
    app->analysis.scan_text = missing[0];
    start_scan(*app);
    EXPECT_FALSE(page.scan);
    EXPECT_EQ(app->analysis.current.tree, shown);
    EXPECT_EQ(app->ops.status->text, missing[0] + " doesn't exist");
}

}  // namespace
}  // namespace quill

namespace quill {
namespace {

// The drives' free space is read again when a file operation ends and a
// minute after it was last read, never more often while nothing happens.
TEST(DriveFigures, ReadAgainWhenAFileOperationEndsAndEveryMinute) {
    gui::Harness h;
    auto app = App::create(AppStart{});
    app->admin.prompt_pending = false;
    h.set_app(app.get());
    AnalysisPage& page = analysis_page(*app);
    const auto listed = [&] {
        return testing::frames_until([&] { h.frame(); }, [&] { return !page.drive_job; }, 10s);
    };
    ASSERT_TRUE(listed());
    h.advance_clock(30s);
    h.frames(2);
    EXPECT_FALSE(page.drive_job) << "half a minute later";

    auto [tx, rx] = make_channel<FileOpReport>();
    app->ops.running = RunningFileOp{std::move(rx), "Copying", nullptr};
    h.frames(2);
    EXPECT_FALSE(page.drive_job) << "while the operation runs";
    tx.send(FileOpReport{});
    ASSERT_TRUE(testing::frames_until([&] { h.frame(); }, [&] { return !app->ops.running; }, 5s));
    EXPECT_TRUE(page.drive_job) << "when the operation ended";
    ASSERT_TRUE(listed());

    h.advance_clock(50s);
    h.frames(2);
    EXPECT_FALSE(page.drive_job) << "under a minute after the last reading";
    h.advance_clock(11s);
    h.frame();
    EXPECT_TRUE(page.drive_job) << "a minute after it";
}

}  // namespace
}  // namespace quill
