// The scan's lister over a server: its walk, its trees and counters, and
// the scan job and refresh through it, over a test server that serves this
// computer's folders.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>

#include "fsys/server_lister.hpp"
#include "support/main_support.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// With link set, both flags are true, which is how a link that leads to a folder is described
// here; meta_of gives the same pair for a real one.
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

// A test server: serves this computer's folders through the scan's server
// lister (the path on the server is the local path), the way a server
// connection would, with chosen folders failing to list.
class LocalFolderServer {
public:
    // Matched as exact text against the folder the lister asks for, so an entry needs the leading
    // slash and no scheme or trailing slash, as in "/tmp/x/shots". Only listing fails: meta_of
    // never looks here, so a folder in this set still describes itself as being there.
    std::set<std::string> failing;  // server paths whose listing fails
    int listings = 0;

    // The lister for the item a server address names.
    std::shared_ptr<FolderLister> lister(const std::string& path) {
        auto server = parse_server_path(path);
        // An address that doesn't parse gives a null lister. The tests that dereference the result
        // at once must therefore pass well-formed addresses.
        if (!server) return nullptr;
        const std::string at = server->path;
        // Both callbacks keep their own copy of the path, so they don't depend on the parsed
        // address, which ends with this call. The listing callback also holds this object, so the
        // server must outlive its listers; it reads the failing set at each call, so later changes
        // to the set take effect.
        return std::make_shared<ServerTreeLister>(
            at, [this](const std::string& folder) { return list(folder); }, [at] { return meta_of(local(at)); });
    }

private:
    static fs::path local(const std::string& server_path) { return server_path; }

    // Describes the entry itself first and looks through a link only to learn whether it leads to
    // a folder.
    static RemoteResult<RemoteMeta> meta_of(const fs::path& p) {
        std::error_code ec;
        // Asks about the link rather than its target, so a dangling link is still an entry and not
        // a missing file.
        fs::file_status own = fs::symlink_status(p, ec);
        if (ec || !fs::exists(own)) return std::unexpected(RemoteError{RemoteErrorKind::NotFound, "no such file"});
        RemoteMeta meta;
        meta.is_link = fs::is_symlink(own);
        // The error_code form keeps a dangling link from throwing: its target has no type, so it
        // ends up as a link that isn't a folder.
        meta.is_dir = fs::is_directory(meta.is_link ? fs::status(p, ec) : own);
        // file_size follows links, so a link would report its target's size, and a dangling one
        // would throw. Links keep the default size instead.
        if (!meta.is_dir && !meta.is_link) meta.size = fs::file_size(p);
        if (!meta.is_link) {
            // last_write_time follows links as well, hence the check above.
            auto t = std::chrono::file_clock::to_sys(fs::last_write_time(p));
            // Whole seconds since the epoch. floor rounds towards the past on both sides of 1970:
            // 1.9 s gives 1 and -0.5 s gives -1, where a plain cast would give 0.
            meta.modified = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
        }
        return meta;
    }

    RemoteResult<std::vector<RemoteEntry>> list(const std::string& folder) {
        ++listings;
        if (failing.count(folder)) return std::unexpected(RemoteError{RemoteErrorKind::PermissionDenied, "denied"});
        std::error_code ec;
        std::vector<RemoteEntry> out;
        // When the folder can't be opened, the iterator starts at its end and sets ec, so the body
        // never runs and the check after the loop reports the failure.
        for (const auto& entry : fs::directory_iterator(local(folder), ec)) {
            auto meta = meta_of(entry.path());
            // An entry that can't be described, for example one removed since it was listed, is
            // dropped without failing the whole listing.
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
    // This link makes a cycle: a walk that followed it would meet shots inside shots/seq again and
    // again.
    fs::create_directory_symlink(root / "shots", root / "shots/seq/back");
    fs::create_symlink(root / "notes.txt", root / "link.txt");
}

// Looks at direct children only and gives null when none matches. The pointer leads into the
// folder's own children, so it is valid only while that tree is alive and unchanged.
const ScanNode* child_named(const ScanNode& folder, std::string_view name) {
    for (const ScanNode& c : folder.children) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

TEST(ServerTreeLister, DepthFirstSkipsUnusableNamesLinksAndUnlistableSubfolders) {
    auto dir = [](std::string name) { return RemoteEntry{std::move(name), folder_meta()}; };
    auto file = [](std::string name) { return RemoteEntry{std::move(name), file_meta(1)}; };
    // "/top/locked" has no entry, so listing it fails. "/top/ln" does have one, so a walk that
    // followed the link would betray itself by reporting "never".
    std::map<std::string, std::vector<RemoteEntry>> server = {
        {"/top", {dir("a"), file("f"), dir("b"), dir("."), file(""), file(std::string("n\0ul", 4)),
                  RemoteEntry{"ln", folder_meta(true)}, dir("locked")}},
        {"/top/a", {file("x")}},
        {"/top/b", {dir("c")}},
        {"/top/b/c", {}},
        {"/top/ln", {file("never")}},
    };
    ServerFolderList list = [&](const std::string& folder) -> RemoteResult<std::vector<RemoteEntry>> {
        auto it = server.find(folder);
        if (it == server.end()) return std::unexpected(RemoteError{RemoteErrorKind::NotFound, "no such file"});
        return it->second;
    };
    // The item always describes itself as a folder, whatever the path, so a failure for "/nowhere"
    // can only come from listing it.
    auto at = [&](std::string folder) { return ServerTreeLister(std::move(folder), list, [] { return folder_meta(); }); };
    std::vector<std::string> visited;
    std::vector<std::string> names;
    std::atomic<bool> go{false};
    ServerTreeLister top = at("/top");
    // The top folder arrives with an empty relative path, so its entries are recorded without a
    // prefix, while "x" in "a" becomes "a/x".
    auto met = walk_listed_tree(top, go, [&](std::string_view rel, std::span<const ListedEntry> entries) {
        visited.emplace_back(rel);
        for (const ListedEntry& e : entries) names.push_back(rel.empty() ? e.name : std::string(rel) + "/" + e.name);
    });
    // The walk succeeds although "locked" failed: an unlistable subfolder is passed over, and its
    // name still appears among its parent's entries.
    ASSERT_TRUE(met);
    // The last subfolder listed is walked first; "locked" can't be listed.
    EXPECT_EQ(visited, (std::vector<std::string>{"", "b", "b/c", "a"}));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "f", "b", "ln", "locked", "b/c", "a/x"}));

    // The same listing error that is passed over for a subfolder fails the whole walk when it
    // concerns the top folder.
    ServerTreeLister nowhere = at("/nowhere");
    auto missing = walk_listed_tree(nowhere, go, nullptr);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "no such file");

    // Set before the walk begins, so the result is the stop error even though "/top" can be
    // listed.
    std::atomic<bool> stop{true};
    auto stopped = walk_listed_tree(top, stop, nullptr);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), Error::stopped());
}

TEST(ScanRemote, BuildsTheTreeAndMovesTheCounters) {
    TempDir dir("quill-ana");
    make_server_fixture(dir.path());
    LocalFolderServer server;
    ScanProgress progress;
    const std::string address = "sftp://u@h/" + dir.path().relative_path().string();
    ScanNode tree = scan_remote(*server.lister(address), address, progress);

    EXPECT_EQ(tree.name, dir.path().filename().string());
    EXPECT_TRUE(progress.done.load());
    EXPECT_EQ(progress.unreadable.load(), 0u);
    EXPECT_EQ(progress.folders.load(), 3u);  // the folder, shots, shots/seq
    // notes.txt, link.txt, a.exr, b.exr, f1.exr, f2.exr: a link to a file counts.
    EXPECT_EQ(progress.files.load(), 6u);
    // rfind from position 0 can match only at the start, so this checks that the path shown begins
    // with the full address.
    EXPECT_EQ(progress.current_path_copy().rfind(address, 0), 0u);

    const ScanNode* shots = child_named(tree, "shots");
    ASSERT_NE(shots, nullptr);
    EXPECT_TRUE(shots->is_dir);
    // 100 + 50 + 7 + 8; following the link back to shots would have added to it.
    EXPECT_EQ(shots->size, 165u);
    EXPECT_EQ(shots->files, 4u);
    const ScanNode* seq = child_named(*shots, "seq");
    ASSERT_NE(seq, nullptr);
    const ScanNode* back = child_named(*seq, "back");
    ASSERT_NE(back, nullptr);
    // Inside a scanned tree a link to a folder is a folder node with nothing in it, and it isn't
    // among the three folders counted above.
    EXPECT_TRUE(back->is_dir);
    EXPECT_TRUE(back->children.empty());
    EXPECT_EQ(back->size, 0u);
    EXPECT_EQ(back->files, 0u);
    EXPECT_EQ(seq->files, 2u);
    EXPECT_EQ(child_named(tree, "notes.txt")->size, 3u);
    // The four below shots, plus notes.txt and link.txt.
    EXPECT_EQ(tree.files, 6u);
    // Child order: size descending.
    for (std::size_t i = 1; i < tree.children.size(); ++i)
        EXPECT_FALSE(child_order(tree.children[i], tree.children[i - 1]));
}

TEST(ScanRemote, UnlistableFolderGivesAnEmptyRootAndOneUnreadable) {
    TempDir dir("quill-ana");
    make_server_fixture(dir.path());
    LocalFolderServer server;
    // The leading slash is put back so that the same text serves as a key in the failing set and
    // as the path part of the address.
    const std::string folder = "/" + dir.path().relative_path().string();
    server.failing.insert(folder);
    ScanProgress progress;
    ScanNode tree = scan_remote(*server.lister("sftp://u@h" + folder), "sftp://u@h" + folder, progress);
    EXPECT_TRUE(tree.is_dir);
    EXPECT_TRUE(tree.children.empty());
    EXPECT_EQ(tree.name, dir.path().filename().string());
    EXPECT_EQ(progress.folders.load(), 0u);
    EXPECT_EQ(progress.unreadable.load(), 1u);
    EXPECT_TRUE(progress.done.load());

    // An unlistable subfolder shows as an empty folder, without counting.
    server.failing = {folder + "/shots"};
    ScanProgress sub;
    ScanNode partial = scan_remote(*server.lister("sftp://u@h" + folder), "sftp://u@h" + folder, sub);
    EXPECT_EQ(sub.unreadable.load(), 0u);
    ASSERT_NE(child_named(partial, "shots"), nullptr);
    EXPECT_TRUE(child_named(partial, "shots")->children.empty());

    // A stop counts once as well.
    ScanProgress stopped;
    stopped.cancel = true;
    // With nothing failing any more, the stop is the only cause left for the empty tree.
    server.failing.clear();
    ScanNode none = scan_remote(*server.lister("sftp://u@h" + folder), "sftp://u@h" + folder, stopped);
    EXPECT_TRUE(none.children.empty());
    EXPECT_EQ(stopped.unreadable.load(), 1u);
}

TEST(ScanJob, ServerScanUsesTheListerItIsGiven) {
    TempDir dir("quill-ana");
    make_server_fixture(dir.path());
    const std::string address = "sftp://u@h/" + dir.path().relative_path().string();
    // A lister that reaches no server, and one that does.
    auto not_connected = [] { return std::unexpected(RemoteError{RemoteErrorKind::Other, "not connected"}); };
    LocalFolderServer server;
    for (bool installed : {false, true}) {
        std::shared_ptr<FolderLister> lister =
            installed ? server.lister(address)
                      : std::make_shared<ServerTreeLister>("/", [&](const std::string&) { return not_connected(); },
                                                           [&] { return not_connected(); });
        // The job runs on this thread, so its result is already waiting when try_recv is called;
        // the second try_recv shows that exactly one was sent.
        auto [tx, rx] = make_channel<ScanResult>();
        auto progress = std::make_shared<ScanProgress>();
        auto root = std::make_shared<LiveNode>("x");
        // True for both listers: failing to reach the server still counts as a job that delivered
        // its result, and shows only as an empty tree and one unreadable.
        EXPECT_TRUE(scan_job(std::move(tx), address, ScanOptions{}, progress, root, lister));
        auto result = rx.try_recv();
        ASSERT_TRUE(result);
        EXPECT_FALSE(rx.try_recv());
        EXPECT_EQ(progress->unreadable.load(), installed ? 0u : 1u);
        EXPECT_EQ(result->tree.files, installed ? 6u : 0u);
        // The live root is left alone for a server.
        std::lock_guard guard(root->lock);
        EXPECT_TRUE(root->subfolders.empty());
    }
}

TEST(ScanPath, ServerItems) {
    TempDir dir("quill-ana");
    make_server_fixture(dir.path());
    LocalFolderServer server;
    const std::string base = "sftp://u@h/" + dir.path().relative_path().string();

    // The temporary shared pointer lives until the end of the full expression, so the raw pointer
    // stays valid for the whole call.
    auto folder = scan_path(base + "/shots", ScanOptions{}, server.lister(base + "/shots").get());
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->is_dir);
    EXPECT_EQ(folder->name, "shots");
    EXPECT_EQ(folder->size, 165u);

    auto file = scan_path(base + "/notes.txt", ScanOptions{}, server.lister(base + "/notes.txt").get());
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->is_dir);
    EXPECT_EQ(file->size, 3u);
    EXPECT_EQ(file->files, 1u);

    // A linked folder becomes a file node, never walked.
    auto linked = scan_path(base + "/shots/seq/back", ScanOptions{}, server.lister(base + "/shots/seq/back").get());
    ASSERT_TRUE(linked);
    // Unlike the same link met inside a scan, which becomes an empty folder node.
    EXPECT_FALSE(linked->is_dir);
    EXPECT_EQ(linked->name, "back");

    auto missing = scan_path(base + "/nothing", ScanOptions{}, server.lister(base + "/nothing").get());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "no such file");

    // The folder is there but can't be listed: an error, not 0 bytes.
    server.failing.insert("/" + dir.path().relative_path().string() + "/shots");
    // The item still describes itself as a folder and only its listing fails, so the error carries
    // the listing's text. scan_remote would instead give an empty root and count one unreadable.
    auto unlisted = scan_path(base + "/shots", ScanOptions{}, server.lister(base + "/shots").get());
    ASSERT_FALSE(unlisted);
    EXPECT_EQ(unlisted.error().message, "denied");
}

}  // namespace
}  // namespace quill
