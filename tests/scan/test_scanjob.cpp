/*
 * Tests the scan at its entry points: scan_remote walks a tree through a FolderLister, scan_job
 * sends one ScanResult down a channel, start_scan does that on a thread of its own, and scan_path
 * rescans a single item. The remote tests use TreeLister, a tree in memory that records the
 * listings asked for, so the order of the walk can be checked as well as its totals. The local
 * tests write real files into a TempDir. Called directly, scan_job finishes on the calling thread
 * and its result can be read at once; after start_scan a test has to wait. The last test searches
 * a ScanNode tree built by hand.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "support/main_support.hpp"
#include "scan/scanjob.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file;

// The facts run in the order size, modified time, is a folder, is a link. A folder is listed with
// size 0, so its total has to come from the walk.
ListedEntry listed_folder(std::string name) { return {std::move(name), ListedFacts{0, 0, true, false}}; }
ListedEntry listed_file(std::string name, std::uint64_t size, std::int64_t modified) {
    return {std::move(name), ListedFacts{size, modified, false, false}};
}

// A folder tree the scan can only list, as a server would serve it: its
// folders by their path below the listed item, chosen ones failing, and a
// hook that runs as each listing is asked for.
//   "":                top.txt (5, t 100), ln.txt (a link to a file), back (a link to a folder), photos, docs
//   photos:            a.jpg (100, t 300), 2023
//   photos/2023:       b.jpg (50, t 200), raw
//   photos/2023/raw:   c.raw (1000, t 50)
//   docs:              notes.md (7)
class TreeLister final : public FolderLister {
public:
    // What item() reports for the address itself. A test overwrites it to turn the listed item
    // into a file or a link without touching `folders`.
    ListedFacts top{0, 0, true, false};
    std::map<std::string, std::vector<ListedEntry>> folders = {
        {"",
         {listed_file("top.txt", 5, 100), ListedEntry{"ln.txt", ListedFacts{0, 0, false, true}},
          ListedEntry{"back", ListedFacts{0, 0, true, true}}, listed_folder("photos"), listed_folder("docs")}},
        {"photos", {listed_file("a.jpg", 100, 300), listed_folder("2023")}},
        {"photos/2023", {listed_file("b.jpg", 50, 200), listed_folder("raw")}},
        {"photos/2023/raw", {listed_file("c.raw", 1000, 50)}},
        {"docs", {listed_file("notes.md", 7, 10)}},
    };
    // Takes the same paths as `folders`, so "" refuses the top folder's listing. The word "item"
    // is no path in the tree: it makes item() fail instead.
    std::set<std::string> failing;
    std::vector<std::string> asked;  // every listing asked for, in order
    std::function<void(const std::string&)> on_listing;

    Result<ListedFacts> item() override {
        if (failing.count("item")) return fail("no such file");
        return top;
    }
    // The path is recorded and the hook runs before a failure is decided, so a refused folder
    // still shows up in `asked`, and a cancel set by the hook lands while this listing is under
    // way. The entries are handed out as a copy, so the same tree can be walked again.
    Result<std::vector<ListedEntry>> list(const std::string& relative) override {
        asked.push_back(relative);
        if (on_listing) on_listing(relative);
        if (failing.count(relative)) return fail("denied");
        auto it = folders.find(relative);
        if (it == folders.end()) return fail("no such file");
        return it->second;
    }
};

// The last part of the address, "top", is the name the root node must get.
const std::string kListedAddress = "sftp://u@h/srv/top";

// Looks at direct children and gives null when none matches, so callers assert on the result
// before using it. The pointer leads into the folder's own vector and holds as long as that tree
// is alive and unchanged.
const ScanNode* child_named(const ScanNode& folder, std::string_view name) {
    for (const ScanNode& c : folder.children) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

TEST(ListedScan, WalksTheListedTreeDepthFirstAndMovesTheCounters) {
    TreeLister lister;
    lister.failing = {"docs"};
    std::vector<std::string> shown;  // the progress path at each listing
    ScanProgress progress;
    lister.on_listing = [&](const std::string&) { shown.push_back(progress.current_path_copy()); };
    ScanNode tree = scan_remote(lister, kListedAddress, progress);

    // The last subfolder listed goes first; the link to a folder is never listed.
    EXPECT_EQ(lister.asked, (std::vector<std::string>{"", "docs", "photos", "photos/2023", "photos/2023/raw"}));
    // The last listing is that of raw, yet the path shown at that moment is still its parent's:
    // the path moves on once a listing has come back.
    EXPECT_EQ(shown.back(), kListedAddress + "/photos/2023");
    EXPECT_EQ(progress.current_path_copy(), kListedAddress + "/photos/2023/raw");
    EXPECT_TRUE(progress.done.load());
    // The folder that can't be listed is left out without counting.
    EXPECT_EQ(progress.unreadable.load(), 0u);
    // The four are "", photos, photos/2023 and photos/2023/raw; docs was asked for but refused.
    EXPECT_EQ(progress.folders.load(), 4u);
    EXPECT_EQ(progress.files.load(), 5u);  // a link to a file counts as a file
    // 5 + 0 + 100 + 50 + 1000. The 7 bytes of docs/notes.md are missing because that folder was
    // refused.
    EXPECT_EQ(progress.bytes.load(), 1155u);

    EXPECT_EQ(tree.name, "top");
    EXPECT_TRUE(tree.is_dir);
    EXPECT_EQ(tree.size, 1155u);
    EXPECT_EQ(tree.files, 5u);
    EXPECT_EQ(tree.newest, 300);
    // The parent's listing already named docs, so the node stays in the tree as an empty folder.
    const ScanNode* docs = child_named(tree, "docs");
    ASSERT_NE(docs, nullptr);
    EXPECT_TRUE(docs->is_dir);
    EXPECT_TRUE(docs->children.empty());
    const ScanNode* back = child_named(tree, "back");
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->is_dir);
    EXPECT_EQ(back->files, 0u);
    const ScanNode* photos = child_named(tree, "photos");
    ASSERT_NE(photos, nullptr);
    EXPECT_EQ(photos->size, 1150u);
    EXPECT_EQ(photos->files, 3u);
    EXPECT_EQ(photos->newest, 300);
    const ScanNode* year = child_named(*photos, "2023");
    ASSERT_NE(year, nullptr);
    ASSERT_NE(child_named(*year, "raw"), nullptr);
    EXPECT_EQ(child_named(*year, "raw")->size, 1000u);
    // The larger of b.jpg's 200 and c.raw's 50. The 300 of a.jpg belongs to the folder above and
    // must not reach this one.
    EXPECT_EQ(year->newest, 200);
    // Child order: size descending.
    EXPECT_EQ(photos->children.front().name, "2023");
    // Asks whether a later child should have come before its left neighbour. Put this way round,
    // the check also accepts neighbours that tie.
    for (std::size_t i = 1; i < tree.children.size(); ++i)
        EXPECT_FALSE(child_order(tree.children[i], tree.children[i - 1]));
}

// A walk that fails at its top folder or is stopped adds one to `unreadable`, however many folders
// were still waiting, and still ends with `done` set and a named root folder.
TEST(ListedScan, AFailedWalkCountsOnceAndKeepsWhatWasListed) {
    struct Case {
        const char* name;
        std::set<std::string> failing;
        bool stopped_first;                      // the user stopped the scan before it began
        std::optional<std::string> stop_during;  // the listing during which the user stops it
        std::vector<std::string> asked;
        std::uint64_t folders;
        std::uint64_t files;  // in the tree given back
    };
    // In the mid-walk case the stop comes while photos is being listed. That listing is still
    // taken in, so the folders are "", docs and photos, and the files are top.txt, ln.txt,
    // notes.md and a.jpg. 2023 is known by name but no longer asked for.
    const Case cases[] = {
        {"the walked folder can't be listed", {""}, false, std::nullopt, {""}, 0, 0},
        {"stopped before it began", {}, true, std::nullopt, {}, 0, 0},
        {"stopped mid-walk", {}, false, "photos", {"", "docs", "photos"}, 3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreeLister lister;
        lister.failing = c.failing;
        ScanProgress progress;
        progress.cancel = c.stopped_first;
        lister.on_listing = [&](const std::string& relative) {
            // An empty optional equals no string, so the cases without a stop stay untouched even
            // when the top folder's path "" comes by.
            if (relative == c.stop_during) progress.cancel = true;
        };
        ScanNode tree = scan_remote(lister, kListedAddress, progress);
        EXPECT_EQ(lister.asked, c.asked);
        EXPECT_EQ(progress.unreadable.load(), 1u);
        EXPECT_EQ(progress.folders.load(), c.folders);
        EXPECT_TRUE(progress.done.load());
        EXPECT_EQ(tree.name, "top");
        EXPECT_TRUE(tree.is_dir);
        EXPECT_EQ(tree.files, c.files);
        if (c.stop_during) {
            // What was listed before the stop stays; a folder not yet listed is empty.
            const ScanNode* photos = child_named(tree, "photos");
            ASSERT_NE(photos, nullptr);
            ASSERT_NE(child_named(*photos, "2023"), nullptr);
            EXPECT_TRUE(child_named(*photos, "2023")->children.empty());
            // The size of a.jpg alone, as 2023 has nothing to add yet.
            EXPECT_EQ(photos->size, 100u);
        } else {
            EXPECT_TRUE(tree.children.empty());
        }
    }
}

TEST(ListedScan, TheJobAndTheRefreshGoThroughTheLister) {
    // The job: one result, the extensions totalled, the live root left alone.
    auto lister = std::make_shared<TreeLister>();
    auto [tx, rx] = make_channel<ScanResult>();
    auto progress = std::make_shared<ScanProgress>();
    auto root = std::make_shared<LiveNode>("top");
    EXPECT_TRUE(scan_job(std::move(tx), kListedAddress, ScanOptions{}, progress, root, lister));
    auto result = rx.try_recv();
    ASSERT_TRUE(result);
    EXPECT_FALSE(rx.try_recv());
    // The 1155 bytes of the first test plus the 7 in docs, which is readable here.
    EXPECT_EQ(result->tree.size, 1162u);
    // Extension, bytes and file count, with the largest total in front: one raw file of 1000
    // outweighs two jpg files of 150 together.
    EXPECT_EQ(result->extensions.front(), (ExtStat{"raw", 1000, 1}));
    {
        std::lock_guard guard(root->lock);
        EXPECT_TRUE(root->subfolders.empty());
        EXPECT_TRUE(root->own_files.empty());
    }

    // start_scan hands the lister to its thread.
    std::promise<void> delivered;
    // The callback has to come after the result is in the channel, because a single try_recv
    // follows once the future is ready. A second call would throw, since a promise can be
    // fulfilled once.
    RunningScan running = start_scan(kListedAddress, ScanOptions{}, nullptr, [&] { delivered.set_value(); },
                                     std::make_shared<TreeLister>());
    ASSERT_EQ(delivered.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto started = running.results.try_recv();
    ASSERT_TRUE(started);
    EXPECT_EQ(started->tree.files, 6u);

    // A refresh of one listed item: a folder is walked, a file or a link to
    // a folder is one node, and a failure is an error rather than 0 bytes.
    TreeLister item;
    auto folder = scan_path(kListedAddress, ScanOptions{}, &item);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->name, "top");
    EXPECT_EQ(folder->size, 1162u);
    // As the item itself, a link to a folder becomes a plain node with a count of 1, unlike `back`
    // in the walked tree, which stayed a folder with 0 files. `asked` is emptied first to show
    // that neither item gets listed.
    for (ListedFacts facts : {ListedFacts{42, 1700000000, false, false}, ListedFacts{0, 5, true, true}}) {
        item.top = facts;
        item.asked.clear();
        auto one = scan_path(kListedAddress + "/one", ScanOptions{}, &item);
        ASSERT_TRUE(one);
        EXPECT_EQ(one->name, "one");
        EXPECT_FALSE(one->is_dir);
        EXPECT_EQ(one->size, facts.size);
        EXPECT_EQ(one->newest, facts.modified);
        EXPECT_EQ(one->files, 1u);
        EXPECT_TRUE(item.asked.empty());
    }
    // The item must be a folder again, or list() would not be reached and the refusal of "" would
    // have no effect. The two messages tell which call failed: "denied" comes from list(), "no
    // such file" from item().
    item.top = ListedFacts{0, 0, true, false};
    item.failing = {""};
    auto unlisted = scan_path(kListedAddress, ScanOptions{}, &item);
    ASSERT_FALSE(unlisted);
    EXPECT_EQ(unlisted.error().message, "denied");
    item.failing = {"item"};
    auto missing = scan_path(kListedAddress, ScanOptions{}, &item);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "no such file");
}

// A cancelled job still sends, with a tree that counts no files, so a receiver can wait for one
// message whatever happened.
TEST(ScanJob, SendsExactlyOneResultAlsoWhenCancelled) {
    TempDir dir("quill-ana");
    write_file(dir.path() / "a/x.bin", "12345");
    write_file(dir.path() / "y.TXT", "12");
    for (bool cancelled : {false, true}) {
        auto [tx, rx] = make_channel<ScanResult>();
        auto progress = std::make_shared<ScanProgress>();
        progress->cancel = cancelled;
        auto root = std::make_shared<LiveNode>(path_display_name(dir.str()));
        EXPECT_TRUE(scan_job(std::move(tx), dir.str(), ScanOptions{}, progress, root));
        auto result = rx.try_recv();
        ASSERT_TRUE(result);
        EXPECT_FALSE(rx.try_recv());
        // The sender was moved into the job and is gone when the job returns, so the channel reads
        // as closed once its message is taken.
        EXPECT_TRUE(rx.disconnected());
        EXPECT_TRUE(progress->done.load());
        if (cancelled) {
            EXPECT_EQ(result->tree.files, 0u);
            EXPECT_TRUE(result->extensions.empty());
        } else {
            EXPECT_EQ(result->tree.files, 2u);
            // Extensions are totalled in lower case, so y.TXT counts as txt, and 5 bytes come
            // before 2.
            EXPECT_EQ(result->extensions, (std::vector<ExtStat>{{"bin", 5, 1}, {"txt", 2, 1}}));
        }
    }
}

// Every live folder below `node` as the lists stand now, by address.
void collect_live(LiveNode& node, std::map<const LiveNode*, std::weak_ptr<LiveNode>>& out) {
    // The pointers are copied under the lock and the descent goes on without it, so a folder's
    // lock is not held while a child's is taken. The copies end with the call; `out` holds weak
    // pointers, which keep no folder alive.
    std::vector<std::shared_ptr<LiveNode>> subfolders;
    {
        std::lock_guard guard(node.lock);
        subfolders = node.subfolders;
    }
    for (const auto& sub : subfolders) {
        // emplace leaves an existing entry as it is, so a folder met again in a later listing
        // counts once.
        out.emplace(sub.get(), sub);
        collect_live(*sub, out);
    }
}

TEST(ScanJob, TheLiveTreeIsLetGoOnceTheFinishedTreeIsSent) {
    TempDir dir("quill-ana");
    for (const char* folder : {"d0", "d1", "d2"})
        for (const char* sub : {"e0", "e1", "e2"}) write_file(dir.path() / folder / sub / "f.bin", "12345");
    auto root = std::make_shared<LiveNode>(path_display_name(dir.str()));
    // Each listing notes the live folders that stand in the tree by then;
    // together the listings see every one of them.
    std::mutex lock;
    std::map<const LiveNode*, std::weak_ptr<LiveNode>> seen;
    ScanOptions options;
    // `live` is a raw pointer, so the lister adds no owner to the root it looks at. The mutex
    // keeps `seen` whole should listings run on several threads. The tree is noted before the real
    // listing is made.
    options.lister = [&, live = root.get()](const std::string& folder) {
        {
            std::lock_guard guard(lock);
            collect_live(*live, seen);
        }
        return platform::list_folder(folder);
    };
    auto [tx, rx] = make_channel<ScanResult>();
    ASSERT_TRUE(scan_job(std::move(tx), dir.str(), std::move(options), std::make_shared<ScanProgress>(), root));
    auto result = rx.try_recv();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->tree.files, 9u);
    EXPECT_EQ(result->tree.size, 45u);
    // Three d folders and nine e folders; collect_live leaves out the root it starts from.
    ASSERT_EQ(seen.size(), 12u);
    // A weak pointer expires when its last shared owner is gone, so a folder still held anywhere
    // would show up here.
    for (const auto& [address, folder] : seen) EXPECT_TRUE(folder.expired());
    // The root the interface holds keeps no lists.
    std::lock_guard guard(root->lock);
    EXPECT_TRUE(root->subfolders.empty());
    EXPECT_TRUE(root->own_files.empty());
}

TEST(ScanJob, ResultForAReceiverThatIsGoneIsDroppedOnTheWorker) {
    TempDir dir("quill-ana");
    write_file(dir.path() / "f", "1");
    auto [tx, rx] = make_channel<ScanResult>();
    { auto gone = std::move(rx); }
    // Starts as true so that the false expected below has to come from scan_job.
    bool delivered = true;
    // The lambda is mutable because the captured sender is moved out again.
    std::thread worker([&, tx = std::move(tx)]() mutable {
        delivered = scan_job(std::move(tx), dir.str(), ScanOptions{}, std::make_shared<ScanProgress>(),
                             std::make_shared<LiveNode>("f"));
    });
    // The join makes the worker's write to `delivered` visible here and ends its use of `dir`.
    worker.join();
    EXPECT_FALSE(delivered);
}

TEST(ScanJob, StartScanStopsTheRunningOneAndDeliversOnce) {
    TempDir dir("quill-ana");
    write_file(dir.path() / "sub/f.dat", "1234");
    auto older = std::make_shared<ScanProgress>();
    // Handing over the previous scan's progress is what stops that scan: its cancel flag is set by
    // the time start_scan returns.
    RunningScan scan = start_scan(dir.str(), ScanOptions{}, older);
    EXPECT_TRUE(older->cancel.load());
    EXPECT_EQ(scan.path, dir.str());
    EXPECT_EQ(scan.root->name, dir.path().filename().string());
    std::optional<ScanResult> result;
    // Polls for about 30 seconds at most, 3000 rounds of 10 ms, so a lost result fails the test
    // instead of hanging it.
    for (int i = 0; i < 3000 && !result; ++i) {
        result = scan.results.try_recv();
        if (!result) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(result->tree.size, 4u);
    EXPECT_TRUE(scan.progress->done.load());
    // The worker may hold its sender a moment longer than the result takes to arrive, so the
    // closing of the channel is waited for separately.
    for (int i = 0; i < 3000 && !scan.results.disconnected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(scan.results.disconnected());
    EXPECT_FALSE(scan.results.try_recv());
}

TEST(ScanPath, LocalItems) {
    TempDir dir("quill-ana");
    write_file(dir.path() / "big.tmp", std::string(10, 'x'));
    write_file(dir.path() / "folder/inner.tmp", "abc");
    // The file clock may count from another epoch, so the Unix time is converted first; `newest`
    // is then compared in Unix seconds.
    fs::last_write_time(dir.path() / "big.tmp",
                        std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1700000000))));
    fs::create_symlink(dir.path() / "folder", dir.path() / "link");
    ScanOptions options;
    // big.tmp matches this pattern and, at 10 bytes, lies below the minimum size, yet it must be
    // returned: the filters don't apply to the item asked for by path.
    options.exclude_files = {"*.tmp"};
    options.min_size = 1000;

    auto file = scan_path(dir.str() + "/big.tmp", options);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->name, "big.tmp");
    EXPECT_FALSE(file->is_dir);
    EXPECT_EQ(file->size, 10u);
    EXPECT_EQ(file->files, 1u);
    EXPECT_EQ(file->newest, 1700000000);
    EXPECT_TRUE(file->children.empty());

    auto folder = scan_path(dir.str() + "/folder", ScanOptions{});
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->is_dir);
    EXPECT_EQ(folder->name, "folder");
    EXPECT_EQ(folder->size, 3u);

    // A local link is an error here, whereas a link reported by a FolderLister came back as a
    // node.
    EXPECT_FALSE(scan_path(dir.str() + "/link", ScanOptions{}));
    EXPECT_FALSE(scan_path(dir.str() + "/missing", ScanOptions{}));
}

TEST(ScanPath, FolderThatCanNoLongerBeListedIsAnErrorNotAnEmptyFolder) {
    TempDir dir("quill-ana");
    write_file(dir.path() / "locked/data.bin", std::string(1000, 'x'));
    write_file(dir.path() / "locked/sub/more.bin", "1");
    const std::string locked = dir.str() + "/locked";
    ScanOptions options;
    std::set<std::string> refused;
    // `refused` is captured by reference, so changing the set between two scans changes what the
    // same options let through.
    options.lister = [&](const std::string& path) -> Result<platform::FolderListing> {
        if (refused.count(path)) return fail("Permission denied");
        return platform::list_folder(path);
    };

    refused = {locked};
    auto scanned = scan_path(locked, options);
    ASSERT_FALSE(scanned);
    // This is scan_path's own wording and not the lister's "Permission denied"; with a
    // FolderLister the refusal's text came through unchanged.
    EXPECT_EQ(scanned.error().message, "the folder can't be listed");

    // A subfolder that can't be listed still leaves a tree of the rest.
    refused = {locked + "/sub"};
    auto partial = scan_path(locked, options);
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->size, 1000u);
}

TEST(PathsWithExtension, FindsFilesByExtensionIgnoringAsciiCase) {
    auto file = [](std::string name, std::uint64_t size) {
        ScanNode n;
        n.name = std::move(name);
        n.size = size;
        n.files = 1;
        return n;
    };
    ScanNode inner;
    inner.name = "inner";
    inner.is_dir = true;
    inner.children = {file("b.jpg", 30), file("README", 20), file("c.jpeg", 10)};
    ScanNode root;
    root.name = "root";
    root.is_dir = true;
    root.children = {inner, file("a.JPG", 40), file(".bashrc", 5), file("a.txt", 4)};

    std::vector<ExtensionFile> jpg;
    // The path passed in says where `root` sits, and child indices are added to it: {7, 0, 0} is
    // child 0 (inner), then its child 0 (b.jpg). Hits follow tree order, 30 bytes before 40, and
    // c.jpeg is no match for jpg.
    paths_with_extension(root, "jpg", NodePath{7}, jpg);
    EXPECT_EQ(jpg, (std::vector<ExtensionFile>{{{7, 0, 0}, 30}, {{7, 1}, 40}}));

    std::vector<ExtensionFile> none;
    // An empty extension asks for files that have none. The leading dot of .bashrc doesn't start
    // an extension, and the folder `inner` is not reported although its name has no dot.
    paths_with_extension(root, "", NodePath{}, none);
    EXPECT_EQ(none, (std::vector<ExtensionFile>{{{0, 1}, 20}, {{2}, 5}}));

    std::vector<ExtensionFile> upper;
    // Case is ignored in the extension asked for as well as in the file names.
    paths_with_extension(root, "JPEG", NodePath{}, upper);
    EXPECT_EQ(upper, (std::vector<ExtensionFile>{{{0, 2}, 10}}));
}

}  // namespace
}  // namespace quill
