#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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

RemoteMeta folder_meta(bool link = false) {
    RemoteMeta m;
    m.is_dir = true;
    m.is_link = link;
    return m;
}

RemoteMeta file_meta(std::uint64_t size) {
    RemoteMeta m;
    m.size = size;
    return m;
}
using testing_support::write_file;

// A test server: serves this computer's folders through the walk
// interface (the path on the server is the local path), the way a server
// connection would, with chosen folders failing to list.
class LocalFolderServer final : public RemoteWalker {
public:

    std::set<std::string> failing;  // server paths whose listing fails
    int listings = 0;

    RemoteResult<RemoteMeta> remote_stat(const std::string& path) override {
        auto server = parse_server_path(path);
        if (!server) return std::unexpected(RemoteError{RemoteErrorKind::InvalidInput, "not a server path"});
        return meta_of(local(server->path));
    }

    RemoteResult<std::vector<RemoteEntry>> walk_server_tree(const std::string& path, const std::atomic<bool>& stop,
                                                            const WalkVisitor& visit) override {
        auto server = parse_server_path(path);
        if (!server) return std::unexpected(RemoteError{RemoteErrorKind::InvalidInput, "not a server path"});
        return walk_listed_tree([this](const std::string& folder) { return list(folder); }, server->path, stop, visit);
    }

private:
    static fs::path local(const std::string& server_path) { return server_path; }

    static RemoteResult<RemoteMeta> meta_of(const fs::path& p) {
        std::error_code ec;
        fs::file_status own = fs::symlink_status(p, ec);
        if (ec || !fs::exists(own)) return std::unexpected(RemoteError{RemoteErrorKind::NotFound, "no such file"});
        RemoteMeta meta;
        meta.is_link = fs::is_symlink(own);
        meta.is_dir = fs::is_directory(meta.is_link ? fs::status(p, ec) : own);
        if (!meta.is_dir && !meta.is_link) meta.size = fs::file_size(p);
        if (!meta.is_link) {
            auto t = std::chrono::file_clock::to_sys(fs::last_write_time(p));
            meta.modified = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
        }
        return meta;
    }

    RemoteResult<std::vector<RemoteEntry>> list(const std::string& folder) {
        ++listings;
        if (failing.count(folder)) return std::unexpected(RemoteError{RemoteErrorKind::PermissionDenied, "denied"});
        std::error_code ec;
        std::vector<RemoteEntry> out;
        for (const auto& entry : fs::directory_iterator(local(folder), ec)) {
            auto meta = meta_of(entry.path());
            if (meta) out.push_back({entry.path().filename().string(), *meta});
        }
        if (ec) return std::unexpected(RemoteError{RemoteErrorKind::NotFound, "no such file"});
        // A server may list these; the walk leaves them out.
        out.push_back({".", folder_meta()});
        out.push_back({"..", folder_meta()});
        return out;
    }
};

// shots/a.exr (100), shots/b.exr (50), shots/seq/f1.exr (7), shots/seq/f2.exr (8),
// notes.txt (3), shots/seq/back -> shots (a link to a folder), link.txt -> notes.txt.
void make_server_fixture(const fs::path& root) {
    write_file(root / "shots/a.exr", std::string(100, 'a'));
    write_file(root / "shots/b.exr", std::string(50, 'b'));
    write_file(root / "shots/seq/f1.exr", std::string(7, 'c'));
    write_file(root / "shots/seq/f2.exr", std::string(8, 'd'));
    write_file(root / "notes.txt", "abc");
    fs::create_directory_symlink(root / "shots", root / "shots/seq/back");
    fs::create_symlink(root / "notes.txt", root / "link.txt");
}

const ScanNode* child_named(const ScanNode& folder, std::string_view name) {
    for (const ScanNode& c : folder.children) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

TEST(ServerAddress, ParsesPathForms) {
    struct Case {
        const char* path;
        std::optional<ServerPath> expected;
    };
    const Case cases[] = {
        {"sftp://Bob@SERVER:22/Shots/", ServerPath{"Bob", "server", 22, RemoteKind::Sftp, "/Shots"}},
        {"ftp://host", ServerPath{"", "host", 21, RemoteKind::Ftp, "/"}},
        {"FTPS://u@h:990/a\\b//c", ServerPath{"u", "h", 990, RemoteKind::Ftps, "/a/b/c"}},
        {"dav://u@h/a/./b/../c", ServerPath{"u", "h", 80, RemoteKind::Dav, "/a/b/c"}},
        {"https://u@h:00443/x", ServerPath{"u", "h", 443, RemoteKind::Davs, "/x"}},
        {"sftp://a@b@h/x", ServerPath{"a@b", "h", 22, RemoteKind::Sftp, "/x"}},
        {"sftp://u:secret@h/x", ServerPath{"u", "h", 22, RemoteKind::Sftp, "/x"}},
        {"sftp://u@[::1]:2222/x", ServerPath{"u", "[::1]", 2222, RemoteKind::Sftp, "/x"}},
        {"sftp://u@fe80::1/x", ServerPath{"u", "fe80::1", 22, RemoteKind::Sftp, "/x"}},
        {"sftp://u@h/bad\xff", ServerPath{"u", "h", 22, RemoteKind::Sftp, "/bad\xef\xbf\xbd"}},
        {"/home/bob", std::nullopt},
        {"relative/path", std::nullopt},
        {"C:\\Windows", std::nullopt},
        {"smb://h/share", std::nullopt},
        {"sftp:", std::nullopt},
        {"sftp://u@/x", std::nullopt},
        {"sftp://u@h:/x", std::nullopt},
        {"sftp://u@h:99999/x", std::nullopt},
        {"sftp://u@h:2a/x", std::nullopt},
        {"sftp://u@[::1/x", std::nullopt},
        {"sftp://u@h x/y", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_server_path(c.path), c.expected) << c.path;

    EXPECT_EQ(parse_server_path("sftp://Bob@server:22/x")->root_text(), "sftp://Bob@server");
    EXPECT_EQ(parse_server_path("ssh://u@h:2222/x")->root_text(), "sftp://u@h:2222");
    EXPECT_EQ(parse_server_path("ftp://h/x")->root_text(), "ftp://h");
}

TEST(ServerWalk, DepthFirstSkipsUnusableNamesLinksAndUnlistableSubfolders) {
    auto dir = [](std::string name) { return RemoteEntry{std::move(name), folder_meta()}; };
    auto file = [](std::string name) { return RemoteEntry{std::move(name), file_meta(1)}; };
    std::map<std::string, std::vector<RemoteEntry>> server = {
        {"/top", {dir("a"), file("f"), dir("b"), dir("."), file(""), file(std::string("n\0ul", 4)),
                  RemoteEntry{"ln", folder_meta(true)}, dir("locked")}},
        {"/top/a", {file("x")}},
        {"/top/b", {dir("c")}},
        {"/top/b/c", {}},
        {"/top/ln", {file("never")}},
    };
    FolderLister lister = [&](const std::string& folder) -> RemoteResult<std::vector<RemoteEntry>> {
        auto it = server.find(folder);
        if (it == server.end()) return std::unexpected(RemoteError{RemoteErrorKind::NotFound, "no such file"});
        return it->second;
    };
    std::vector<std::string> visited;
    std::atomic<bool> go{false};
    auto met = walk_listed_tree(lister, "/top", go,
                                [&](std::string_view rel, std::span<const RemoteEntry>) { visited.emplace_back(rel); });
    ASSERT_TRUE(met);
    // The last subfolder listed is walked first; "locked" can't be listed.
    EXPECT_EQ(visited, (std::vector<std::string>{"", "b", "b/c", "a"}));
    std::vector<std::string> names;
    for (const RemoteEntry& e : *met) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "f", "b", "ln", "locked", "b/c", "a/x"}));

    auto missing = walk_listed_tree(lister, "/nowhere", go, nullptr);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, RemoteErrorKind::NotFound);

    std::atomic<bool> stop{true};
    auto stopped = walk_listed_tree(lister, "/top", stop, nullptr);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), (RemoteError{RemoteErrorKind::Interrupted, "stopped"}));
}

TEST(ScanRemote, BuildsTheTreeAndMovesTheCounters) {
    TempDir dir("quill-ana");
    make_server_fixture(dir.path());
    LocalFolderServer server;
    ScanProgress progress;
    const std::string address = "sftp://u@h/" + dir.path().relative_path().string();
    ScanNode tree = scan_remote(server, address, progress);

    EXPECT_EQ(tree.name, dir.path().filename().string());
    EXPECT_TRUE(progress.done.load());
    EXPECT_EQ(progress.unreadable.load(), 0u);
    EXPECT_EQ(progress.folders.load(), 3u);  // the folder, shots, shots/seq
    // notes.txt, link.txt, a.exr, b.exr, f1.exr, f2.exr: a link to a file counts.
    EXPECT_EQ(progress.files.load(), 6u);
    EXPECT_EQ(progress.current_path_copy().rfind(address, 0), 0u);

    const ScanNode* shots = child_named(tree, "shots");
    ASSERT_NE(shots, nullptr);
    EXPECT_TRUE(shots->is_dir);
    EXPECT_EQ(shots->size, 165u);
    EXPECT_EQ(shots->files, 4u);
    const ScanNode* seq = child_named(*shots, "seq");
    ASSERT_NE(seq, nullptr);
    const ScanNode* back = child_named(*seq, "back");
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->is_dir);
    EXPECT_TRUE(back->children.empty());
    EXPECT_EQ(back->size, 0u);
    EXPECT_EQ(back->files, 0u);
    EXPECT_EQ(seq->files, 2u);
    EXPECT_EQ(child_named(tree, "notes.txt")->size, 3u);
    EXPECT_EQ(tree.files, 6u);
    // Child order: size descending.
    for (std::size_t i = 1; i < tree.children.size(); ++i)
        EXPECT_FALSE(child_order(tree.children[i], tree.children[i - 1]));
}

TEST(ScanRemote, UnlistableFolderGivesAnEmptyRootAndOneUnreadable) {
    TempDir dir("quill-ana");
    make_server_fixture(dir.path());
    LocalFolderServer server;
    const std::string folder = "/" + dir.path().relative_path().string();
    server.failing.insert(folder);
    ScanProgress progress;
    ScanNode tree = scan_remote(server, "sftp://u@h" + folder, progress);
    EXPECT_TRUE(tree.is_dir);
    EXPECT_TRUE(tree.children.empty());
    EXPECT_EQ(tree.name, dir.path().filename().string());
    EXPECT_EQ(progress.folders.load(), 0u);
    EXPECT_EQ(progress.unreadable.load(), 1u);
    EXPECT_TRUE(progress.done.load());

    // An unlistable subfolder shows as an empty folder, without counting.
    server.failing = {folder + "/shots"};
    ScanProgress sub;
    ScanNode partial = scan_remote(server, "sftp://u@h" + folder, sub);
    EXPECT_EQ(sub.unreadable.load(), 0u);
    ASSERT_NE(child_named(partial, "shots"), nullptr);
    EXPECT_TRUE(child_named(partial, "shots")->children.empty());

    // A stop counts once as well.
    ScanProgress stopped;
    stopped.cancel = true;
    server.failing.clear();
    ScanNode none = scan_remote(server, "sftp://u@h" + folder, stopped);
    EXPECT_TRUE(none.children.empty());
    EXPECT_EQ(stopped.unreadable.load(), 1u);
}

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
        EXPECT_TRUE(rx.disconnected());
        EXPECT_TRUE(progress->done.load());
        if (cancelled) {
            EXPECT_EQ(result->tree.files, 0u);
            EXPECT_TRUE(result->extensions.empty());
        } else {
            EXPECT_EQ(result->tree.files, 2u);
            EXPECT_EQ(result->extensions, (std::vector<ExtStat>{{"bin", 5, 1}, {"txt", 2, 1}}));
        }
    }
}

// Every live folder below `node` as the lists stand now, by address.
void collect_live(LiveNode& node, std::map<const LiveNode*, std::weak_ptr<LiveNode>>& out) {
    std::vector<std::shared_ptr<LiveNode>> subfolders;
    {
        std::lock_guard guard(node.lock);
        subfolders = node.subfolders;
    }
    for (const auto& sub : subfolders) {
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
    ASSERT_EQ(seen.size(), 12u);
    for (const auto& [address, folder] : seen) EXPECT_TRUE(folder.expired());
    // The root the interface holds keeps no lists.
    std::lock_guard guard(root->lock);
    EXPECT_TRUE(root->subfolders.empty());
    EXPECT_TRUE(root->own_files.empty());
}

TEST(ScanJob, ServerScanUsesTheInstalledWalker) {
    TempDir dir("quill-ana");
    make_server_fixture(dir.path());
    const std::string address = "sftp://u@h/" + dir.path().relative_path().string();
    for (bool installed : {false, true}) {
        set_remote_walker(installed ? std::make_shared<LocalFolderServer>() : nullptr);
        auto [tx, rx] = make_channel<ScanResult>();
        auto progress = std::make_shared<ScanProgress>();
        auto root = std::make_shared<LiveNode>("x");
        EXPECT_TRUE(scan_job(std::move(tx), address, ScanOptions{}, progress, root));
        auto result = rx.try_recv();
        ASSERT_TRUE(result);
        EXPECT_FALSE(rx.try_recv());
        EXPECT_EQ(progress->unreadable.load(), installed ? 0u : 1u);
        EXPECT_EQ(result->tree.files, installed ? 6u : 0u);
        // The live root is left alone for a server.
        std::lock_guard guard(root->lock);
        EXPECT_TRUE(root->subfolders.empty());
    }
    set_remote_walker(nullptr);
}

TEST(ScanJob, ResultForAReceiverThatIsGoneIsDroppedOnTheWorker) {
    TempDir dir("quill-ana");
    write_file(dir.path() / "f", "1");
    auto [tx, rx] = make_channel<ScanResult>();
    { auto gone = std::move(rx); }
    bool delivered = true;
    std::thread worker([&, tx = std::move(tx)]() mutable {
        delivered = scan_job(std::move(tx), dir.str(), ScanOptions{}, std::make_shared<ScanProgress>(),
                             std::make_shared<LiveNode>("f"));
    });
    worker.join();
    EXPECT_FALSE(delivered);
}

TEST(ScanJob, StartScanStopsTheRunningOneAndDeliversOnce) {
    TempDir dir("quill-ana");
    write_file(dir.path() / "sub/f.dat", "1234");
    auto older = std::make_shared<ScanProgress>();
    RunningScan scan = start_scan(dir.str(), ScanOptions{}, older);
    EXPECT_TRUE(older->cancel.load());
    EXPECT_EQ(scan.path, dir.str());
    EXPECT_EQ(scan.root->name, dir.path().filename().string());
    std::optional<ScanResult> result;
    for (int i = 0; i < 3000 && !result; ++i) {
        result = scan.results.try_recv();
        if (!result) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(result->tree.size, 4u);
    EXPECT_TRUE(scan.progress->done.load());
    for (int i = 0; i < 3000 && !scan.results.disconnected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(scan.results.disconnected());
    EXPECT_FALSE(scan.results.try_recv());
}

TEST(ScanPath, LocalItems) {
    TempDir dir("quill-ana");
    write_file(dir.path() / "big.tmp", std::string(10, 'x'));
    write_file(dir.path() / "folder/inner.tmp", "abc");
    fs::last_write_time(dir.path() / "big.tmp",
                        std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1700000000))));
    fs::create_symlink(dir.path() / "folder", dir.path() / "link");
    ScanOptions options;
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
    options.lister = [&](const std::string& path) -> Result<platform::FolderListing> {
        if (refused.count(path)) return fail("Permission denied");
        return platform::list_folder(path);
    };

    refused = {locked};
    auto scanned = scan_path(locked, options);
    ASSERT_FALSE(scanned);
    EXPECT_EQ(scanned.error().message, "the folder can't be listed");

    // A subfolder that can't be listed still leaves a tree of the rest.
    refused = {locked + "/sub"};
    auto partial = scan_path(locked, options);
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->size, 1000u);
}

TEST(ScanPath, ServerItems) {
    TempDir dir("quill-ana");
    make_server_fixture(dir.path());
    LocalFolderServer server;
    const std::string base = "sftp://u@h/" + dir.path().relative_path().string();

    auto folder = scan_path(server, base + "/shots", ScanOptions{});
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->is_dir);
    EXPECT_EQ(folder->name, "shots");
    EXPECT_EQ(folder->size, 165u);

    auto file = scan_path(server, base + "/notes.txt", ScanOptions{});
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->is_dir);
    EXPECT_EQ(file->size, 3u);
    EXPECT_EQ(file->files, 1u);

    // A linked folder becomes a file node, never walked.
    auto linked = scan_path(server, base + "/shots/seq/back", ScanOptions{});
    ASSERT_TRUE(linked);
    EXPECT_FALSE(linked->is_dir);
    EXPECT_EQ(linked->name, "back");

    auto missing = scan_path(server, base + "/nothing", ScanOptions{});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "no such file");

    // The folder is there but can't be listed: an error, not 0 bytes.
    server.failing.insert("/" + dir.path().relative_path().string() + "/shots");
    auto unlisted = scan_path(server, base + "/shots", ScanOptions{});
    ASSERT_FALSE(unlisted);
    EXPECT_EQ(unlisted.error().message, "denied");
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
    paths_with_extension(root, "jpg", NodePath{7}, jpg);
    EXPECT_EQ(jpg, (std::vector<ExtensionFile>{{{7, 0, 0}, 30}, {{7, 1}, 40}}));

    std::vector<ExtensionFile> none;
    paths_with_extension(root, "", NodePath{}, none);
    EXPECT_EQ(none, (std::vector<ExtensionFile>{{{0, 1}, 20}, {{2}, 5}}));

    std::vector<ExtensionFile> upper;
    paths_with_extension(root, "JPEG", NodePath{}, upper);
    EXPECT_EQ(upper, (std::vector<ExtensionFile>{{{0, 2}, 10}}));
}

}  // namespace
}  // namespace quill
